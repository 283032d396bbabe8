// The session's whiteboard end: the incoming buffer, the chat queue with its echoes, and the
// chat entry's rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channels/varer_orud.h"

namespace pendrel {
namespace {

// Stands in for the connection and keeps copies of what the whiteboard sends. Every text adds a
// length, but only one that reads back adds to texts, so the two lists match by index only while
// every text can be read.
struct recordingLink final : varerOrudLink {
  void sendTalkChalk(const uint8_t* message, int32_t length) override {
    shapes.emplace_back(message, message + length);
  }
  void sendTalkChalkText(const uint8_t* message, int32_t length) override {
    chatMessage read;
    if (readChatText(message, length, read)) texts.push_back(read);
    textLengths.push_back(length);
  }
  std::vector<std::vector<uint8_t>> shapes;
  std::vector<chatMessage> texts;
  std::vector<int32_t> textLengths;
};

// Sets up one whiteboard as client 1, with messages from the other side made as client 0. The
// choices and the link are declared first because the whiteboard is built from them and must be
// destroyed before them. Received messages go straight into the handlers, and varerOrudPeriodic
// plays the driver's tick.
struct varerOrudFixture {
  whiteboardChoices choices;
  recordingLink link;
  varerOrud whiteboard{1, choices, link};

  std::vector<uint8_t> shapeMessage(int32_t id) {
    shape item;
    item.setClient(0);
    item.setId(id);
    item.setTool(rectangleTool);
    item.setTo({10, 10});
    uint8_t message[shapeMessageCapacity];
    const int32_t length = packShape(message, item);
    return {message, message + length};
  }
  void receiveChat(int32_t type, const std::string& text) {
    uint8_t message[chatMessageCapacity];
    const int32_t length = packChatText(message, type, text);
    whiteboard.textCTCallBack(message, length);
  }
};

// Received shapes wait in a buffer of 100 until the tick moves them to the board. Of the ids 0 to
// 100 the last one finds it full and is dropped. Finding id 99 in the last place shows that the
// newest shape is lost, not the oldest.
TEST(VarerOrud, ShapesWaitForTheDriverAndAHundredFitOneTick) {
  varerOrudFixture fixture;
  for (int32_t id = 0; id < 101; ++id) {
    auto message = fixture.shapeMessage(id);
    fixture.whiteboard.drawCallBack(message.data(), int32_t(message.size()));
  }
  EXPECT_EQ(fixture.whiteboard.board().objects().size(), 0) << "the handler only records";
  fixture.whiteboard.varerOrudPeriodic(0);
  EXPECT_EQ(fixture.whiteboard.board().objects().size(), 100);
  EXPECT_EQ(fixture.whiteboard.board().objects().at(99).getId(), 99) << "in arrival order";
  EXPECT_EQ(fixture.whiteboard.counts().shapesDropped, 1);

  // Too long, too short and empty messages count as refused, apart from the shapes dropped for
  // lack of room, and none of them changes the board.
  std::vector<uint8_t> tooLong(shapeMessageCapacity + 1);
  fixture.whiteboard.drawCallBack(tooLong.data(), int32_t(tooLong.size()));
  std::vector<uint8_t> tooShort(5);
  fixture.whiteboard.drawCallBack(tooShort.data(), int32_t(tooShort.size()));
  fixture.whiteboard.drawCallBack(nullptr, 0);
  fixture.whiteboard.varerOrudPeriodic(0);
  EXPECT_EQ(fixture.whiteboard.counts().shapesRefused, 3);
  EXPECT_EQ(fixture.whiteboard.board().objects().size(), 100);
}

// The tool must be chosen before the press. Releasing the mouse sends the finished shape at once,
// without a tick, and under this end's own client number.
TEST(VarerOrud, OwnShapesGoOutOnTheShapeChannel) {
  varerOrudFixture fixture;
  fixture.choices.currentTool = rectangleTool;
  fixture.whiteboard.board().press({1, 1});
  fixture.whiteboard.board().release({20, 20}, 0);
  ASSERT_EQ(fixture.link.shapes.size(), 1u);
  shape sent;
  ASSERT_EQ(readShape(fixture.link.shapes[0].data(), int32_t(fixture.link.shapes[0].size()), sent),
            shapeReadResult::ok);
  EXPECT_EQ(sent.getClient(), 1);
}

// Five lines fit the queue and the sixth is dropped. A received echo is shown but not echoed
// again, or the two ends would answer each other without end. An unknown type such as 7 is treated
// as ordinary text, so it is both shown and echoed.
TEST(VarerOrud, ChatQueueEchoesAndDrops) {
  varerOrudFixture fixture;
  fixture.receiveChat(chatTextType, "one");
  fixture.receiveChat(chatEchoType, "my own line");
  fixture.receiveChat(7, "odd type");
  fixture.receiveChat(chatTextType, "four");
  fixture.receiveChat(chatTextType, "five");
  fixture.receiveChat(chatTextType, "six: the queue is full");
  EXPECT_TRUE(fixture.link.texts.empty()) << "echoes go out on the driver's tick";
  fixture.whiteboard.varerOrudPeriodic(0);
  std::vector<std::string> echoed;
  for (const chatMessage& message : fixture.link.texts) {
    EXPECT_EQ(message.type, chatEchoType);
    echoed.push_back(message.text);
  }
  EXPECT_EQ(echoed, (std::vector<std::string>{"one", "odd type", "four", "five"}));
  EXPECT_EQ(fixture.whiteboard.takeTexts(),
            (std::vector<std::string>{"one", "my own line", "odd type", "four", "five"}));
  EXPECT_EQ(fixture.whiteboard.counts().textsDropped, 1);
  EXPECT_TRUE(fixture.whiteboard.takeTexts().empty());
  // A second tick with nothing new must leave the number of sent texts at 4.
  fixture.whiteboard.varerOrudPeriodic(0);
  EXPECT_EQ(fixture.link.texts.size(), 4u) << "each echo once";

  // A line without its closing zero and an empty message are both added to the dropped count,
  // which goes from 1 to 3.
  const uint8_t unterminated[] = {1, 'a', 'b'};
  fixture.whiteboard.textCTCallBack(unterminated, 3);
  fixture.whiteboard.textCTCallBack(nullptr, 0);
  EXPECT_EQ(fixture.whiteboard.counts().textsDropped, 3);

  // The line can be taken without a tick, since only the echo waits for the driver.
  fixture.receiveChat(chatTextType, std::string(250, 'z'));
  const std::vector<std::string> cut = fixture.whiteboard.takeTexts();
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].size(), 200u);
}

// An empty line returns false and sends nothing, which is why a single text is expected after both
// calls.
TEST(VarerOrud, SendingALineCutsItTo200Characters) {
  varerOrudFixture fixture;
  EXPECT_FALSE(fixture.whiteboard.sendTextHit(""));
  EXPECT_TRUE(fixture.whiteboard.sendTextHit(std::string(250, 'q')));
  ASSERT_EQ(fixture.link.texts.size(), 1u);
  EXPECT_EQ(fixture.link.texts[0].type, chatTextType);
  EXPECT_EQ(fixture.link.texts[0].text, std::string(200, 'q'));
  // The type byte, 200 characters and the closing zero make 202.
  EXPECT_EQ(fixture.link.textLengths[0], 202);
}

// Leaves one shape on the board, one still in the incoming buffer and one chat line with its echo
// due. Connecting must clear all of these, or the tick that follows would draw the old shape or
// send the old echo to the new peer.
TEST(VarerOrud, JustConnectedEmptiesEverything) {
  varerOrudFixture fixture;
  auto message = fixture.shapeMessage(1);
  fixture.whiteboard.drawCallBack(message.data(), int32_t(message.size()));
  fixture.whiteboard.varerOrudPeriodic(0);
  fixture.whiteboard.drawCallBack(message.data(), int32_t(message.size()));
  fixture.receiveChat(chatTextType, "left over");
  fixture.whiteboard.varerOrudJustConnected();
  fixture.whiteboard.varerOrudPeriodic(0);
  EXPECT_EQ(fixture.whiteboard.board().objects().size(), 0);
  EXPECT_TRUE(fixture.whiteboard.takeTexts().empty());
  EXPECT_TRUE(fixture.link.texts.empty());
}

// Keys after the 200th are ignored and report unchanged. One backspace makes room for exactly one
// more character.
TEST(ChatEntry, TypingStopsAt200Characters) {
  chatEntry entry;
  for (int index = 0; index < 250; ++index) entry.key('a' + index % 26, std::string(1, char('a' + index % 26)));
  EXPECT_EQ(entry.text().size(), 200u);
  EXPECT_EQ(entry.key('x', "x"), chatEntry::outcome::unchanged);
  EXPECT_EQ(entry.key(chatKeyBackspace), chatEntry::outcome::changed);
  EXPECT_EQ(entry.text().size(), 199u);
  EXPECT_EQ(entry.key('x', "x"), chatEntry::outcome::changed);
  EXPECT_EQ(entry.text().back(), 'x');
  // The three send keys only report that the line should go. The text stays in the entry until
  // take hands it over and empties it, so all 200 characters are still there afterwards.
  for (int32_t send : {chatKeyEnter, chatKeyLineFeed, chatKeyKeypadEnter})
    EXPECT_EQ(entry.key(send), chatEntry::outcome::send);
  EXPECT_EQ(entry.take().size(), 200u);
  EXPECT_TRUE(entry.text().empty());
}

TEST(ChatEntry, EditingKeys) {
  struct editCase {
    const char* name;
    std::vector<int32_t> keys;  // a key code; letters type themselves
    std::string text;
    int32_t caret;
  };
  // In "left then insert" the caret moves from 2 to 1, so b goes between a and c and the caret
  // ends at 2. Moving left at the start or right at the end does nothing and is no error.
  const editCase cases[] = {
      {"typed", {'a', 'b', 'c'}, "abc", 3},
      {"backspace", {'a', 'b', chatKeyBackspace}, "a", 1},
      {"delete also removes before the caret", {'a', 'b', chatKeyDelete}, "a", 1},
      {"left then insert", {'a', 'c', chatKeyLeft, 'b'}, "abc", 2},
      {"left at the start", {chatKeyLeft, chatKeyLeft, 'a'}, "a", 1},
      {"right at the end", {'a', chatKeyRight, 'b'}, "ab", 2},
      {"backspace at the start", {'a', chatKeyLeft, chatKeyBackspace}, "a", 0},
  };
  for (const editCase& test : cases) {
    chatEntry entry;
    // A code below 128 brings its own character as text, while any other code comes with an empty
    // text.
    for (int32_t code : test.keys) entry.key(code, code < 128 ? std::string(1, char(code)) : std::string());
    EXPECT_EQ(entry.text(), test.text) << test.name;
    EXPECT_EQ(entry.caret(), test.caret) << test.name;
  }
  chatEntry entry;
  for (char letter : std::string("hello")) entry.key(letter, std::string(1, letter));
  // The end of a selection is exclusive: 1 to 4 covers "ell", and backspace removes just that,
  // without also taking the h before it.
  entry.select(1, 4);
  entry.key(chatKeyBackspace);
  EXPECT_EQ(entry.text(), "ho") << "the selection goes first";
  entry.select(0, 2);
  entry.key('y', "y");
  EXPECT_EQ(entry.text(), "y") << "typing replaces the selection";
  // The caret goes to the start, and the two-byte character is inserted before the y. After one
  // step right, the first step left passes the y and the second passes both bytes together. A step
  // of one byte would stop between them, at 1 instead of 0.
  entry.key(chatKeyLeft);
  entry.key('\xc3', "\xc3\xbc");
  entry.key(chatKeyRight);
  entry.key(chatKeyLeft);
  entry.key(chatKeyLeft);
  EXPECT_EQ(entry.caret(), 0) << "the caret steps over a whole character";
}

}  // namespace
}  // namespace pendrel
