/*
 * Turns a keyboard choice into an engine over the one librime runtime held here, which the engines
 * use and so must not outlive.
 */
#include "engines/chinese_runtime.h"

#include "rime/rime_engine.h"

namespace ravo {

void RimeChineseRuntime::discardBuild() {
    try {
        runtime_.discardBuild();
    } catch (const std::exception&) {
        // A build that cannot be removed is rebuilt over by librime anyway.
    }
}

std::shared_ptr<ChineseEngine> RimeChineseRuntime::makeEngine(ChineseKeyboard keyboard, ChineseScript script,
                                                              ZhuyinEngine::LearnedWords learnedWords) {
    if (keyboard == ChineseKeyboard::zhuyin) {
        auto engine = std::make_shared<ZhuyinEngine>(runtime_, script);
        // Only zhuyin takes the lookup; for other keyboards it is dropped and the engine gets
        // candidateLimit, 30, instead.
        engine->setLearnedWords(std::move(learnedWords));
        return engine;
    }
    return std::make_shared<RimeEngine>(runtime_, script, candidateLimit);
}

}  // namespace ravo
