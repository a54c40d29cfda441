#include "kanakanji/conversion/kana_kanji_converter.h"

namespace kanakanji {

const SpecialCandidateProviders& KanaKanjiConverter::defaultSpecialCandidateProviders() {
    static const SpecialCandidateProviders providers = {
        SpecialCandidateProvider::calendar(),     SpecialCandidateProvider::emailAddress(),
        SpecialCandidateProvider::unicode(),      SpecialCandidateProvider::version(),
        SpecialCandidateProvider::timeExpression(), SpecialCandidateProvider::commaSeparatedNumber()};
    return providers;
}

}  // namespace kanakanji
