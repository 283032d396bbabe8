// The instant messages without window or transport: the entry's rules, the typing notice's
// pace, the handler's queue and echo, the message text and the new-message notice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channels/instant_messages.h"
#include "channels/new_message_notice.h"
#include "channels/text_messages.h"
#include "platform/memory_front_window.h"

namespace pendrel {
namespace {

TEST(EntryKeys, TheTwoHundredCharacterEntryAndTheKeysThatSendEraseAndMove) {
  struct row {
    int key;
    int32_t characters;
    entryKeyAction expected;
  };
  // The count is the number of characters before the key. At 199 one more fits, at 200 a character
  // is refused. Erasing, sending and moving the caret still work in a full entry, otherwise the
  // user could neither shorten nor send it.
  const row rows[] = {
      {'a', 0, entryKeyAction::insert},          {'a', 199, entryKeyAction::insert},
      {'a', 200, entryKeyAction::refuse},        {0xE9, 200, entryKeyAction::refuse},  // é counts as one character
      {8, 200, entryKeyAction::eraseBackward},   {127, 200, entryKeyAction::eraseBackward},
      {13, 5, entryKeyAction::send},             {3, 5, entryKeyAction::send},
      {10, 200, entryKeyAction::send},           {28, 200, entryKeyAction::moveCaret},
      {29, 0, entryKeyAction::moveCaret},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "key " << r.key << " with " << r.characters << " characters");
    EXPECT_EQ(entryKeyFor(r.key, r.characters), r.expected);
  }
  // Inserting and erasing count as typing. A refused key and a sending key don't.
  EXPECT_TRUE(entryKeyTypes(entryKeyAction::insert));
  EXPECT_TRUE(entryKeyTypes(entryKeyAction::eraseBackward));
  EXPECT_FALSE(entryKeyTypes(entryKeyAction::refuse));
  EXPECT_FALSE(entryKeyTypes(entryKeyAction::send));
}

TEST(TypingNotice, TenQuickKeysSendOneNoticeAndTheNextComesAfter360Units) {
  uint32_t now = 5;
  typingNoticePacer pacer(now);
  int notices = 0;
  // The keys come at 5, 15 and so on up to 95. The first is due although the pacer was made at
  // that same time, so no waiting time precedes the first notice.
  for (int key = 0; key < 10; ++key, now += 10) notices += pacer.noticeDue(now);
  EXPECT_EQ(notices, 1) << "the first key sends at once, the other nine within 360 units do not";
  // The interval runs from the notice sent at 5. Exactly 360 units later is still too early and
  // 361 is enough. The refused question at 365 doesn't restart the interval, or the one at 366
  // would fail too.
  EXPECT_FALSE(pacer.noticeDue(5 + 360));
  EXPECT_TRUE(pacer.noticeDue(5 + 361));
}

TEST(InstantMessageText, NameColonBlankEntryAndNothingForAnEmptyEntry) {
  EXPECT_EQ(instantMessageText("Ann", "hello"), "Ann: hello");
  EXPECT_EQ(instantMessageText("", "hello"), "Unamed User: hello");
  EXPECT_EQ(instantMessageText("Ann", ""), "");
}

std::vector<uint8_t> textMessage(int32_t type, const std::string& text) {
  // The buffer has full capacity while the message is packed, and is then cut to the length the
  // packer returns. The tests thus see exactly the bytes that would be sent.
  std::vector<uint8_t> message(textMessageCapacity);
  message.resize(static_cast<size_t>(packInstantMessage(message.data(), type, text.c_str())));
  return message;
}

TEST(TextMessages, SendersCutTo255BytesWithoutSplittingACharacter) {
  const std::string longText = std::string(254, 'x') + "\xC3\xA9" + "tail";  // é straddles byte 255
  const auto message = textMessage(instantMessageType, longText);
  // The two bytes of é would be the 255th and 256th of the text. Keeping the first alone would
  // leave a broken character, so both go: a type byte, 254 letters and a closing zero, 256 bytes
  // in all.
  ASSERT_EQ(message.size(), 1u + 254u + 1u);
  EXPECT_EQ(message[0], instantMessageType);
  EXPECT_EQ(message.back(), 0);
}

TEST(TextCallBack, EchoesEveryMessageEvenWhenTheQueueIsFullAndQueuesFive) {
  instantMessageQueue queue;
  std::vector<std::string> echoes;
  // Seven messages meet a queue of five. Texts 0 to 4 are kept, 5 and 6 are counted as dropped, so
  // the earliest survive and slot 4 holds "text 4". The echo doesn't depend on a free slot.
  for (int index = 0; index < 7; ++index) {
    const auto message = textMessage(instantMessageType, "text " + std::to_string(index));
    textCallBack(queue, message.data(), static_cast<int32_t>(message.size()),
                 [&](const char* text) { echoes.push_back(text); });
  }
  EXPECT_EQ(echoes.size(), 7u) << "type 1 is echoed even when the queue is full";
  EXPECT_EQ(echoes.back(), "text 6");
  ASSERT_EQ(queue.showInstantMessageText, 5);
  EXPECT_EQ(queue.droppedTexts, 2);
  EXPECT_STREQ(queue.instantMessageText[4], "text 4\n");
  EXPECT_EQ(queue.instantMessageCommand[0], instantMessageType);
}

TEST(TextCallBack, TypesAndTheirEffects) {
  // A null in shown means that the text isn't compared. That fits the rows that queue nothing and
  // the long text, which is checked separately after the loop.
  struct row {
    std::vector<uint8_t> message;
    bool echoed;
    int32_t queued;
    bool status;
    const char* shown;
  };
  // This message lacks the closing zero. It must be neither echoed nor queued, since reading it as
  // a string would run past its end.
  std::vector<uint8_t> unterminated{instantMessageType, 'h', 'i'};
  const std::string longText(255, 'y');
  const row rows[] = {
      {textMessage(instantMessageType, "hi"), true, 1, false, "hi\n"},
      {textMessage(instantMessageEchoType, "mine"), false, 1, false, "mine\n"},
      {std::vector<uint8_t>{userIsTypingType}, false, 0, true, nullptr},
      {textMessage(9, "other"), false, 1, false, "other\n"},  // shown as the peer's, not echoed
      {unterminated, false, 0, false, nullptr},
      {std::vector<uint8_t>{}, false, 0, false, nullptr},
      {textMessage(instantMessageType, longText), true, 1, false, nullptr},
  };
  for (const row& r : rows) {
    // A new queue for each row keeps the counts independent, so a row always finds its text in
    // slot 0.
    instantMessageQueue queue;
    bool echoed = false;
    std::string echo;
    textCallBack(queue, r.message.data(), static_cast<int32_t>(r.message.size()), [&](const char* text) {
      echoed = true;
      echo = text;
    });
    EXPECT_EQ(echoed, r.echoed);
    EXPECT_EQ(queue.showInstantMessageText, r.queued);
    EXPECT_EQ(queue.showInstantMessageStatus, r.status);
    if (r.shown) EXPECT_STREQ(queue.instantMessageText[0], r.shown);
  }
  // A 255-character text is echoed whole and shown cut to 200 characters and a line feed.
  instantMessageQueue queue;
  std::string echo;
  const auto message = textMessage(instantMessageType, longText);
  textCallBack(queue, message.data(), static_cast<int32_t>(message.size()), [&](const char* text) { echo = text; });
  EXPECT_EQ(echo, longText);
  EXPECT_EQ(std::string(queue.instantMessageText[0]), std::string(200, 'y') + "\n");
}

TEST(NewMessageNotice, MarksTheWindowWhileAnotherApplicationIsInFrontUntilPendrelIsAgain) {
  memoryAttention attention;
  memoryFrontWindow front;
  collectingReporter report;
  constexpr int32_t pendrel = 100, editor = 200;
  front.addWindow(pendrel, 1);
  front.addWindow(editor, 2);
  // The notice is given 100 as its own process. It compares that with the process in front, so
  // activating window 2, which belongs to 200, puts another application there.
  newMessageNotice notice(&attention, &front, pendrel, report);

  notice.notifyUserNewIM(1);  // Pendrel in front: nothing to draw attention to
  EXPECT_FALSE(notice.notifyIsActive());
  EXPECT_EQ(attention.requests, 0);

  front.activate(2);
  notice.notifyUserNewIM(1);
  EXPECT_TRUE(notice.notifyIsActive());
  EXPECT_TRUE(attention.marked);
  EXPECT_EQ(attention.markedWindow, 1u);
  notice.notifyUserNewIM(1);  // one request while active
  EXPECT_EQ(attention.requests, 1);
  // An update by itself doesn't end the notice. Only once window 1 is in front again does the next
  // update remove the mark.
  notice.updateNotifyNewIM();
  EXPECT_TRUE(notice.notifyIsActive()) << "the editor is still in front";

  front.activate(1);
  notice.updateNotifyNewIM();
  EXPECT_FALSE(notice.notifyIsActive());
  EXPECT_FALSE(attention.marked);

  front.activate(2);
  // A failed request leaves the notice inactive and puts the error number into a single alert.
  // Since nothing was marked, there is nothing to take back later.
  attention.failWith = 3;
  notice.notifyUserNewIM(1);
  EXPECT_FALSE(notice.notifyIsActive());
  ASSERT_EQ(report.alerts.size(), 1u);
  EXPECT_EQ(report.alerts[0], "Notification error: 3");
}

}  // namespace
}  // namespace pendrel
