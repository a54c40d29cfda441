/*
 * Registers a librime module whose initialisation adds components to the registry and whose
 * function table serves the program's calls. ravo_rime_link_plugins only describes the module to
 * librime; initializeModule does its work when librime loads it, and moduleApi hands out the table
 * on request. setInput and highlightCandidate reach a session's context through contextOf, and the
 * other entries point to functions of the ravo namespace.
 */
#include "rime/extensions/ravo_rime_module.h"

#include <rime/component.h>
#include <rime/context.h>
#include <rime/menu.h>
#include <rime/registry.h>
#include <rime/service.h>
#include <rime/setup.h>

#include <algorithm>
#include <mutex>

#include "rime/extensions/composition_split.h"
#include "rime/extensions/learned_words_db.h"
#include "rime/extensions/parallel_deployment.h"
#include "rime/extensions/streaming_chord_processor.h"

namespace {

rime::Context* contextOf(RimeSessionId sessionID) {
    auto session = rime::Service::instance().GetSession(sessionID);
    // The context belongs to the session, so the pointer must not be kept beyond the call.
    return session ? session->context() : nullptr;
}

Bool setInput(RimeSessionId sessionID, const char* input) {
    if (input == nullptr) return False;
    try {
        rime::Context* context = contextOf(sessionID);
        if (context == nullptr) return False;
        context->set_input(input);
        return True;
    } catch (...) {
        // Callers come through a C function table, so no exception may leave here.
        return False;
    }
}

Bool highlightCandidate(RimeSessionId sessionID, size_t index) {
    try {
        rime::Context* context = contextOf(sessionID);
        if (context == nullptr || context->composition().empty()) return False;
        rime::Segment& segment = context->composition().back();
        if (!segment.menu) return False;
        // The menu is filled only as far as needed, and the index is clamped to what it yields:
        // index 7 with 5 candidates highlights 4.
        const size_t available = segment.menu->Prepare(index + 1);
        if (available == 0) return False;
        const size_t highlighted = std::min(available - 1, index);
        // False also means that the highlight was already there, in which case no update is sent.
        if (highlighted == segment.selected_index) return False;
        segment.selected_index = highlighted;
        // The index was written straight into the segment, so listeners learn of it only through
        // this signal.
        context->update_notifier()(context);
        return True;
    } catch (...) {
        return False;
    }
}

void initializeModule() {
    // librime's deployer registers its own deployment tasks when its module
    // loads; load it first so that ours replace them for good.
    const char* deployer[] = {"deployer", nullptr};
    rime::LoadModules(deployer);
    rime::Registry& registry = rime::Registry::instance();
    registry.Register("streaming_chord_processor", new ravo::StreamingChordProcessorComponent);
    registry.Register("workspace_update", new rime::Component<ravo::ParallelWorkspaceUpdate>);
    registry.Register("schema_update", new rime::Component<ravo::ParallelSchemaUpdate>);
    ravo::registerLearnedWordsDb();
}

void finalizeModule() {}

RimeCustomApi* moduleApi() {
    // Static, since the returned pointer refers to it after the call.
    static RavoRimeApi api = [] {
        RavoRimeApi a{};
        RIME_STRUCT_INIT(RavoRimeApi, a);
        a.set_input = setInput;
        a.highlight_candidate = highlightCandidate;
        a.get_composition_split = ravo::getCompositionSplit;
        a.free_composition_split = ravo::freeCompositionSplit;
        a.load_learned_words = ravo::loadLearnedWords;
        a.adopt_learned_words = ravo::adoptLearnedWords;
        a.free_learned_words = ravo::freeLearnedWords;
        a.offer_learned_words = ravo::offerLearnedWords;
        a.forget_offered_learned_words = ravo::forgetOfferedLearnedWords;
        return a;
    }();
    return reinterpret_cast<RimeCustomApi*>(&api);
}

}  // namespace

extern "C" void ravo_rime_link_plugins(void) {
    static std::once_flag once;
    std::call_once(once, [] {
        // librime keeps the pointer it is given, so the module must outlive this call.
        static RimeModule module{};
        RIME_STRUCT_INIT(RimeModule, module);
        module.module_name = ravo::rimeModuleName;
        module.initialize = initializeModule;
        module.finalize = finalizeModule;
        module.get_api = moduleApi;
        RimeRegisterModule(&module);
    });
}
