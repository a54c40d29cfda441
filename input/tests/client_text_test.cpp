/*
 * Checks what may be read from and changed in the client's text around the caret. Permission is
 * worked out at each call from the client's bundle, the preferences and the secure input flag, so
 * the tests change these between calls without attaching again. Selections and word drafts add
 * length limits.
 */
#include "input/client_text.h"

#include <gtest/gtest.h>

#include "input/testing/memory_learned_store.h"
#include "input/testing/recording_client.h"
#include "input/testing/scripted_engine_source.h"

namespace ravo {
namespace {

class ClientTextTest : public ::testing::Test {
protected:
    // The preferences and the flag come before clientText because members are built in the order
    // they are declared and it is constructed from both. It sees later changes to them.
    Preferences preferences;
    bool secure = false;
    ClientText clientText{preferences, secure};
    std::shared_ptr<testing::RecordingClient> client = std::make_shared<testing::RecordingClient>();

    void SetUp() override {
        client->bundle = "com.example.editor";
        client->text = "前文今日";
        client->caret = 4;
        clientText.attach(client);
    }
};

TEST_F(ClientTextTest, ReadingFollowsTheApplicationSecureInputAndTheSettings) {
    EXPECT_TRUE(clientText.readsText());
    EXPECT_TRUE(clientText.mayEdit());
    EXPECT_EQ(clientText.leftContext(), "前文今日");
    EXPECT_EQ(clientText.characterBeforeCaret(), "日");
    EXPECT_EQ(clientText.vocabulary(), "");  // document vocabulary is off by default

    // In a terminal the text may be read but not edited.
    client->bundle = *Preferences::terminalApps().begin();
    EXPECT_TRUE(clientText.readsText());
    EXPECT_FALSE(clientText.mayEdit());

    client->bundle = "com.example.editor";
    // An application excluded from learning is not read at all, so even the character before the
    // caret is withheld.
    preferences.noLearnApps = {"com.example.editor"};
    EXPECT_FALSE(clientText.readsText());
    EXPECT_EQ(clientText.characterBeforeCaret(), std::nullopt);
    preferences.noLearnApps.clear();

    secure = true;
    EXPECT_FALSE(clientText.readsText());
    EXPECT_EQ(clientText.leftContext(), "");
    secure = false;

    clientText.detach();
    EXPECT_FALSE(clientText.client());
    EXPECT_FALSE(clientText.takeBack("今日"));
}

// The text is removed only if it matches what stands before the caret and the client agrees to
// delete it; otherwise the result is false and nothing changes.
TEST_F(ClientTextTest, TakesBackOnlyWhatStandsBeforeTheCaret) {
    EXPECT_FALSE(clientText.takeBack("明日"));
    EXPECT_EQ(client->text, "前文今日");
    client->refusesDeletion = true;
    EXPECT_FALSE(clientText.takeBack("今日"));
    client->refusesDeletion = false;
    EXPECT_TRUE(clientText.takeBack("今日"));
    EXPECT_EQ(client->text, "前文");
}

TEST_F(ClientTextTest, SelectionsAndWordDraftsHaveLimits) {
    client->select(std::string(5, 'a'));
    // The limit is inclusive: five characters pass a limit of 5 and give nothing for 4.
    EXPECT_EQ(clientText.selection(5), "aaaaa");
    EXPECT_EQ(clientText.selection(4), std::nullopt);

    auto store = std::make_shared<testing::MemoryLearnedStore>();
    testing::ScriptedEngineSource engines;
    // The spaces are trimmed, and a kana selection serves as its own reading. For 今日 the reading
    // has to come from the store.
    client->select(" きょう ");
    EXPECT_EQ(clientText.wordDraft(InputMode::japanese, store.get(), engines),
              (WordDraft{"きょう", "きょう", InputMode::japanese}));
    store->add(InputMode::japanese, "きょう", "今日");
    client->select("今日");
    EXPECT_EQ(clientText.wordDraft(InputMode::japanese, store.get(), engines),
              (WordDraft{"今日", "きょう", InputMode::japanese}));
    client->select("一二三四五六七八九十一二三");  // 13 characters
    EXPECT_EQ(clientText.wordDraft(InputMode::japanese, store.get(), engines),
              (WordDraft{"", "", InputMode::japanese}));
}

}  // namespace
}  // namespace ravo
