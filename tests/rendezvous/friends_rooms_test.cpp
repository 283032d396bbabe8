// The friends store and the room list: where new entries go, what the selection does, the
// limits of both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rendezvous/friends_store.h"
#include "rendezvous/room_list.h"

namespace pendrel {
namespace {

// Checks the friends store, the room list and the room's member list on their own, without a
// client or a window. Each test builds its own objects, so none depends on another. The friends
// made here are all online and numbered from 0, which lets a test tell from the names alone which
// entries were kept and in what order.
std::vector<friendSlot> onlineFriends(int count) {
  std::vector<friendSlot> friends;
  for (int i = 0; i < count; ++i) friends.push_back({"friend" + std::to_string(i), true});
  return friends;
}

TEST(FriendsStore, AnUnknownNameGoesToTheTopAndAKnownOneOnlyChangesItsPresence) {
  friendsStore store;
  store.replaceAll({{"ann", true}, {"bob", false}});
  EXPECT_EQ(store.setPresence("cid", true), friendsStore::presenceResult::inserted);
  EXPECT_EQ(store.setPresence("bob", true), friendsStore::presenceResult::updated);
  ASSERT_EQ(store.numberOfFriends(), 3);
  EXPECT_EQ(store.slots()[0].name, "cid");
  EXPECT_EQ(store.displayed(), (std::vector<std::string>{"cid", "ann", "bob"}));
  // All three count as online: ann from the start, bob through the update and cid on insertion.
  EXPECT_EQ(friendsCounterText(store.onlineCount(), store.offlineCount()), "3 Online / 0 Offline");
  store.showOnline(false);
  EXPECT_TRUE(store.displayed().empty());
}

TEST(FriendsStore, AnInsertionMovesTheSelectionWithItsRow) {
  struct selectionCase {
    int32_t before;
    int32_t after;
  };
  // Rows 1 and 2 move down by one with their friends. Row 0 stays selected and now holds the
  // newcomer, and with no selection (-1) the new top row becomes selected.
  for (const selectionCase& c : {selectionCase{-1, 0}, selectionCase{0, 0}, selectionCase{1, 2}, selectionCase{2, 3}}) {
    friendsStore store;
    store.replaceAll(onlineFriends(3));
    store.selectRow(c.before);
    store.setPresence("newcomer", true);
    EXPECT_EQ(store.selectedRow(), c.after) << "selected before: " << c.before;
  }
}

TEST(FriendsStore, HoldsAHundredFriendsAndRefusesTheNext) {
  friendsStore store;
  // The result is the number of entries left out: 0 here, 5 for a list of 105, and 1 for the
  // single name that is too long.
  EXPECT_EQ(store.replaceAll(onlineFriends(99)), 0);
  EXPECT_FALSE(store.full());  // with 99 the Add button still asks
  EXPECT_EQ(store.setPresence("hundredth", true), friendsStore::presenceResult::inserted);
  EXPECT_TRUE(store.full());
  EXPECT_EQ(store.setPresence("one-more", true), friendsStore::presenceResult::refused);
  EXPECT_EQ(store.numberOfFriends(), friendsLimit);
  EXPECT_EQ(store.find("one-more"), nullptr);
  // A list of more than 100 keeps the first 100, in order.
  EXPECT_EQ(store.replaceAll(onlineFriends(105)), 5);
  EXPECT_EQ(store.numberOfFriends(), friendsLimit);
  EXPECT_EQ(store.slots().back().name, "friend99");
  // A name longer than a slot is never stored.
  EXPECT_EQ(friendsStore{}.replaceAll({{std::string(100, 'x'), true}}), 1);
}

TEST(FriendsStore, RemovingKeepsTheSelectedRowAndAnUnknownNameChangesNothing) {
  friendsStore store;
  store.replaceAll(onlineFriends(4));
  store.selectRow(2);
  EXPECT_FALSE(store.remove("stranger"));
  EXPECT_EQ(store.numberOfFriends(), 4);
  EXPECT_EQ(store.selectedRow(), 2);
  EXPECT_TRUE(store.remove("friend1"));
  EXPECT_EQ(store.displayed(), (std::vector<std::string>{"friend0", "friend2", "friend3"}));
  EXPECT_EQ(store.selectedRow(), 2);
  // The row number is kept, not the friend: row 2 was friend2, and with friend1 gone it is
  // friend3.
  EXPECT_EQ(store.selectedName(), "friend3");
  store.selectRow(-1);
  EXPECT_TRUE(store.remove("friend0"));
  EXPECT_EQ(store.selectedRow(), 0);  // nothing selected before: the first row
  // Two friends are left, so row 1 is the last one and its removal must pull the selection back to
  // row 0.
  store.selectRow(1);
  EXPECT_TRUE(store.remove("friend3"));
  EXPECT_EQ(store.selectedRow(), 0);  // the last row went: the selection stays inside the list
}

TEST(RoomList, KeepsCaseInsensitiveOrderWithEqualNamesInArrivalOrder) {
  roomList rooms;
  for (const char* name : {"lobby", "Music", "art", "LOBBY", "music", "Zen", "Lobby"}) rooms.addRoomToList(name, 1);
  std::vector<std::string> names;
  for (const listedRoom& room : rooms.rooms()) names.push_back(room.name);
  EXPECT_EQ(names, (std::vector<std::string>{"art", "lobby", "LOBBY", "Lobby", "Music", "music", "Zen"}));
  EXPECT_EQ(rooms.displayed().front(), "art - 1");
  // Type-ahead: the first name not less than the text.
  EXPECT_EQ(rooms.jumpTo("LO"), 1);
  // In this order "n" falls after "music" and before "Zen" in row 6. "zz" comes after every name,
  // which gives -1.
  EXPECT_EQ(rooms.jumpTo("n"), 6);
  EXPECT_EQ(rooms.jumpTo("zz"), -1);
}

TEST(RoomList, StoresAThousandRoomsAndNoMore) {
  roomList rooms;
  for (int i = 0; i < roomsLimit; ++i) ASSERT_TRUE(rooms.addRoomToList("room" + std::to_string(i), 0));
  EXPECT_TRUE(rooms.full());
  // This name would sort to the top, so if it were stored despite the refusal, row 0 below would
  // show it instead of "room0".
  EXPECT_FALSE(rooms.addRoomToList("aaa-the-1001st", 0));
  EXPECT_EQ(rooms.numberOfChatRooms(), roomsLimit);
  EXPECT_EQ(rooms.jumpTo("aaa"), 0);
  EXPECT_EQ(rooms.rooms()[0].name, "room0");
  EXPECT_FALSE(roomList{}.addRoomToList(std::string(100, 'r'), 0));
}

TEST(RoomMembers, ArrivalsGoToTheTopAndOnlyMembersLeave) {
  roomMembers members;
  // The name of 50 letters is dropped, and its neighbours keep their order.
  members.replaceAll({"ann", std::string(50, 'n'), "bob"});
  EXPECT_EQ(members.names(), (std::vector<std::string>{"ann", "bob"}));
  EXPECT_TRUE(members.insertAtTop("cid"));
  EXPECT_FALSE(members.remove("Ann"));  // exact comparison
  EXPECT_TRUE(members.remove("ann"));
  EXPECT_EQ(members.names(), (std::vector<std::string>{"cid", "bob"}));
}

}  // namespace
}  // namespace pendrel
