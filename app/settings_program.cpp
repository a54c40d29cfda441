/*
 * Builds the settings window and the objects it works over, in an order that matters, since later
 * ones are handed references to earlier ones. The constructor opens the learned store, sets up the
 * link, model library, sync and wiring, then gathers them into the environment the window is built
 * from. The store may be missing: the sync is then not made, and the others are given null in its
 * place.
 */
#include "app/settings_program.h"

#include "core/log.h"
#include "core/text_analysis/lexicon.h"
#include "platform/files.h"

namespace ravo {

SettingsProgram::SettingsProgram(Services services) : services_(std::move(services)) {
    // Read from the member, as the parameter has been moved from by now.
    auto& loop = services_.loop;
    const auto& locations = services_.locations;
    preferences_ = std::make_unique<PreferencesStore>(services_.defaults, services_.preferredLanguages, services_.center);
    // The learned store, compared in the forms the engine compares in.
    const PinyinSyllabary syllabary(Lexicon::load(Lexicon::syllablesFile, locations.bundledLexicon));
    store_ = openLearnedStore(learnedStoreFile(locations), syllabary, loop.clock(), services_.openStore,
                              services_.block);
    forms_ = std::make_shared<ConvertedChineseForms>(locations.bundledRime / "opencc");
    if (store_) store_->setChineseForms(forms_);
    // Downloads install into the engine's folders; the engine takes them up when told.
    link_ = std::make_unique<EngineLink>(services_.link);
    host_ = std::make_shared<LinkedModelHost>(engineLocations(locations), *link_);
    library_ = makeModelLibrary(*host_, services_.bundle, catalogue_, loop);
    if (store_)
        sync_ = std::make_unique<DictionarySync>(*store_, *preferences_, services_.defaults, loop,
                                                 learnedWordsExportDelay, DictionarySync::hardwareStamp());
    updater_ = std::make_unique<Updater>();
    auto status = std::make_unique<LinkedChineseStatus>(*link_);
    // Kept raw because the wiring takes ownership on the next line, while the callback below still
    // needs linkChanged(); the pointer is good as long as wiring_ lives.
    status_ = status.get();
    wiring_ = std::make_unique<SettingsWiring>(std::move(status), library_.get(), catalogue_ ? &*catalogue_ : nullptr,
                                               services_.defaults, services_.relaunch);
    others_ = std::make_unique<OtherProcesses>(
        loop, OtherProcesses::Followed{services_.defaults, *preferences_, services_.link, store_.get(),
                                       learnedStoreFile(locations), [this] { status_->linkChanged(); }});
    auto e = makeSettingsEnvironment({*preferences_, services_.center, loop, *wiring_, store_, sync_.get(), *updater_,
                                      services_.languageModels, locations.support, services_.bundle,
                                      services_.preferredLanguages});
    window_ = std::make_unique<SettingsWindowController>(std::move(e), services_.defaults,
                                                         offersLanguageModels(services_.languageModels),
                                                         services_.presenter ? services_.presenter() : nullptr);
    // onClose is looked up when the window closes, so it may be set after construction; it does
    // not run if the window is visible again by then.
    window_->onClose = [this] {
        if (onClose && !window_->isVisible()) onClose();
    };
}

SettingsProgram::~SettingsProgram() {
    // The window and the monitor go before the services they use.
    window_.reset();
    // The rest go in reverse order of declaration, so library_ goes before host_, and host_ before
    // link_.
    others_.reset();
}

}  // namespace ravo
