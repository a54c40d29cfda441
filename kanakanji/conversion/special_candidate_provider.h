#pragma once
// Candidates computed from the composing text by fixed rules: era and western
// years, e-mail addresses, code points, the host's version, times of day,
// grouped numbers and mathematical letter styles.

#include <memory>
#include <vector>

#include "kanakanji/composing/composing_text.h"
#include "kanakanji/conversion/candidate.h"
#include "kanakanji/conversion/convert_request_options.h"

namespace kanakanji {

class KanaKanjiConverter;

class SpecialCandidateProvider {
public:
    virtual ~SpecialCandidateProvider() = default;
    // `converter` is the converter serving the request; no provider reads it.
    virtual std::vector<Candidate> provideCandidates(const KanaKanjiConverter* converter,
                                                     const ComposingText& inputData,
                                                     const ConvertRequestOptions& options) const = 0;

    static std::shared_ptr<const SpecialCandidateProvider> calendar();
    static std::shared_ptr<const SpecialCandidateProvider> emailAddress();
    static std::shared_ptr<const SpecialCandidateProvider> typography();
    static std::shared_ptr<const SpecialCandidateProvider> unicode();
    static std::shared_ptr<const SpecialCandidateProvider> version();
    static std::shared_ptr<const SpecialCandidateProvider> timeExpression();
    static std::shared_ptr<const SpecialCandidateProvider> commaSeparatedNumber();
};

#define KANAKANJI_SPECIAL_PROVIDER(Name)                                                                 \
    struct Name final : SpecialCandidateProvider {                                                       \
        std::vector<Candidate> provideCandidates(const KanaKanjiConverter* converter,                    \
                                                 const ComposingText& inputData,                         \
                                                 const ConvertRequestOptions& options) const override;   \
    }

KANAKANJI_SPECIAL_PROVIDER(CalendarSpecialCandidateProvider);
KANAKANJI_SPECIAL_PROVIDER(EmailAddressSpecialCandidateProvider);
KANAKANJI_SPECIAL_PROVIDER(TypographySpecialCandidateProvider);
KANAKANJI_SPECIAL_PROVIDER(UnicodeSpecialCandidateProvider);
KANAKANJI_SPECIAL_PROVIDER(VersionSpecialCandidateProvider);
KANAKANJI_SPECIAL_PROVIDER(TimeExpressionSpecialCandidateProvider);
KANAKANJI_SPECIAL_PROVIDER(CommaSeparatedNumberSpecialCandidateProvider);

#undef KANAKANJI_SPECIAL_PROVIDER

// The 21 mail domains offered after an at sign, in the order of their values.
const std::vector<std::string>& mailDomains();

}  // namespace kanakanji
