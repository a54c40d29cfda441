/*
 * Keeps one librime session usable across redeployments and passes input, candidates and committed
 * text through it. open() takes an id from the runtime and notes the deployment counter. Later
 * calls compare the two through isLive(), so once the counter moves on the reading methods return
 * empty results until open() runs again. Entries of librime's function tables are tested for null
 * before use.
 */
#include "rime/rime_session.h"
#include "rime/rime_user_dictionary.h"

#include <cstring>

namespace ravo {
namespace {
// Upper bound on the selections firstChoice() makes, so a selection that neither commits nor
// empties the input cannot keep it looping.
constexpr int firstChoiceSelections = 64;

// librime reads a new session's user dictionary and builds the filters' OpenCC
// tables on first use (20-60 ms, more with a full learned-words table): one
// key typed, one candidate read and the composition cleared make that happen
// as the session opens (after a deployment or a reload of the learned words,
// with nothing composed) instead of on the user's next key.
void warmUp(const RimeApi& api, RimeSessionId id) {
    if (!api.process_key || !api.clear_composition) return;
    api.process_key(id, 'a', 0);
    RimeCandidateListIterator iterator;
    std::memset(&iterator, 0, sizeof iterator);
    if (api.candidate_list_begin && api.candidate_list_next && api.candidate_list_end &&
        api.candidate_list_begin(id, &iterator)) {
        api.candidate_list_next(&iterator);
        api.candidate_list_end(&iterator);
    }
    api.clear_composition(id);
}
}  // namespace

RimeSession::RimeSession(RimeRuntime& runtime, ChineseScript script) : runtime_(runtime), script_(script) {}

RimeSession::~RimeSession() { close(); }

// A session opened at deployment 3 stops being live as soon as the runtime counts 4, without being
// told. An id of 0 is never live, which covers sessions not yet opened and closed ones.
bool RimeSession::isLive() const { return id_ != 0 && deployment_ == runtime_.deployments(); }

bool RimeSession::open(bool ready) {
    const RimeApi& api = rimeAPI().rime;
    if (isLive() && api.find_session && api.find_session(id_)) return true;
    id_ = 0;
    RimeSessionId id = 0;
    try {
        id = runtime_.createSession();
    } catch (const RimeRuntime::Error&) {
        // The offer is dropped on failure too, so no later opening is left with a table read ahead
        // for this one.
        RimeUserDictionary::forgetOffer();
        return false;
    }
    // The learned words' table read ahead served this session's opening.
    RimeUserDictionary::forgetOffer();
    id_ = id;
    deployment_ = runtime_.deployments();
    const auto wanted = RimeSchema::option(script_);
    if (api.set_option) {
        // Each switch is written, not just the wanted one: for s2hk that one is set True and the
        // other three False, and for simplified, where nothing is wanted, all four are set False.
        for (const auto& [name, config] : RimeSchema::scriptOptions) {
            const std::string option(name);
            api.set_option(id_, option.c_str(), wanted && *wanted == name ? True : False);
        }
    }
    if (ready) ravo::warmUp(api, id_);
    return true;
}

void RimeSession::warmUp() {
    if (isLive()) ravo::warmUp(rimeAPI().rime, id_);
}

bool RimeSession::adoptUserDictionary(RavoLearnedWords& words) {
    const RavoRimeApi& ravo = rimeAPI().ravo;
    if (!isLive()) return open();
    return ravo.adopt_learned_words && ravo.adopt_learned_words(&words);
}

void RimeSession::close() {
    const RimeApi& api = rimeAPI().rime;
    if (isLive() && api.destroy_session) api.destroy_session(id_);
    id_ = 0;
}

std::string RimeSession::input() const {
    const RimeApi& api = rimeAPI().rime;
    if (!isLive() || !api.get_input) return {};
    const char* text = api.get_input(id_);
    return text ? std::string(text) : std::string();
}

void RimeSession::setInput(std::string_view text) {
    const RavoRimeApi& ravo = rimeAPI().ravo;
    if (!isLive() || !ravo.set_input) return;
    ravo.set_input(id_, std::string(text).c_str());
}

std::optional<std::string> RimeSession::takeCommit() {
    const RimeApi& api = rimeAPI().rime;
    if (!isLive() || !api.get_commit) return std::nullopt;
    RimeCommit commit{};
    // librime reads the size field this macro fills in to know which members the caller's struct
    // has.
    RIME_STRUCT_INIT(RimeCommit, commit);
    commit.text = nullptr;
    if (!api.get_commit(id_, &commit)) return std::nullopt;
    std::optional<std::string> text;
    if (commit.text) text = std::string(commit.text);
    if (api.free_commit) api.free_commit(&commit);
    return text;
}

std::vector<Candidate> RimeSession::candidates(int limit) const {
    const RimeApi& api = rimeAPI().rime;
    std::vector<Candidate> out;
    if (!isLive() || !api.candidate_list_begin || !api.candidate_list_next || !api.candidate_list_end) return out;
    RimeCandidateListIterator iterator;
    std::memset(&iterator, 0, sizeof iterator);
    if (!api.candidate_list_begin(id_, &iterator)) return out;
    // The limit is tested first, so a limit of 0 or less gives no candidates, and the iterator is
    // still ended below.
    while (static_cast<int>(out.size()) < limit && api.candidate_list_next(&iterator)) {
        const RimeCandidate& c = iterator.candidate;
        std::optional<std::string> annotation;
        if (c.comment && *c.comment) annotation = std::string(c.comment);
        out.emplace_back(c.text ? std::string(c.text) : std::string(), Candidate::Source::engine(iterator.index),
                         std::move(annotation));
    }
    api.candidate_list_end(&iterator);
    return out;
}

// Anything composed in the session beforehand is discarded, and the composition is cleared again
// before returning. The first candidate may cover just part of the reading; then nothing is
// committed yet and the next round selects the first candidate for what is left, until librime
// commits the whole text.
std::optional<std::string> RimeSession::firstChoice(std::string_view reading) {
    if (!open()) return std::nullopt;
    const RimeApi& api = rimeAPI().rime;
    auto clear = [&] {
        if (isLive() && api.clear_composition) api.clear_composition(id_);
    };
    clear();
    setInput(reading);
    for (int i = 0; i < firstChoiceSelections; ++i) {
        if (input().empty()) break;
        if (isLive() && api.select_candidate) api.select_candidate(id_, 0);
        if (auto text = takeCommit()) {
            clear();
            return text;
        }
    }
    auto text = takeCommit();
    clear();
    return text;
}

}  // namespace ravo
