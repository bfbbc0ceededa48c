#include "runtime/record_table.h"

#include <string>
#include <vector>

#include "support/in_run.h"

using tarvo_test::InRunTest;
using namespace tarvo;

namespace {

struct Named {
    int key;
};

class RecordTableTest : public InRunTest {};

auto has_key(int key) {
    return [key](const Named* n) { return n->key == key; };
}

}  // namespace

// A weak hash puts many records on one slot and its neighbours: each must
// still be found by its own key, through every growth of the table.
TEST_F(RecordTableTest, RecordsStayFoundThroughGrowthAndCollidingHashes) {
    // The last hash puts every record at the top of the table whatever its
    // size, so that runs of records wrap round to the first slots.
    for (std::size_t (*hash)(int) : {+[](int key) { return mix_hash(static_cast<std::uint64_t>(key)); },
                                    +[](int key) { return static_cast<std::size_t>(key % 7); },
                                    +[](int key) { return static_cast<std::size_t>(0xFFFFFFFFu - key % 5); },
                                    +[](int key) { return static_cast<std::size_t>(key % 2 ? key % 3 : 0xFFFFFFFFu); }}) {
        RecordTable<Named> table;
        std::vector<Named> records(1000);
        for (int i = 0; i < 1000; ++i) {
            records[i].key = i;
            auto& slot = table.place(hash(i), has_key(i));
            ASSERT_EQ(slot.record, nullptr);
            table.fill(slot, hash(i), &records[i]);
        }
        EXPECT_EQ(table.size(), 1000u);
        for (int i = 0; i < 1000; ++i) {
            EXPECT_EQ(table.find(hash(i), has_key(i)), &records[i]);
            EXPECT_EQ(table.place(hash(i), has_key(i)).record, &records[i]);
        }
        EXPECT_EQ(table.find(hash(1000), has_key(1000)), nullptr);
        table.clear();
        EXPECT_EQ(table.find(hash(1), has_key(1)), nullptr);
    }
}

// Room reserved for many records takes them all without another growth, and
// the records held before, colliding or wrapped round the end, are found.
TEST_F(RecordTableTest, ReservedRoomTakesTheRecordsWithoutGrowing) {
    for (std::size_t (*hash)(int) : {+[](int key) { return mix_hash(static_cast<std::uint64_t>(key)); },
                                    +[](int key) { return static_cast<std::size_t>(0xFFFFFFFFu - key % 5); }}) {
        RecordTable<Named> table;
        std::vector<Named> records(5000);
        auto add = [&](int i) {
            records[i].key = i;
            auto& slot = table.place(hash(i), has_key(i));
            table.fill(slot, hash(i), &records[i]);
        };
        for (int i = 0; i < 100; ++i) add(i);
        table.reserve(4900);
        for (int i = 0; i < 100; ++i) ASSERT_EQ(table.find(hash(i), has_key(i)), &records[i]) << i;
        std::int64_t before = instance->heap.allocations();
        for (int i = 100; i < 5000; ++i) add(i);
        EXPECT_EQ(instance->heap.allocations(), before);
        for (int i = 0; i < 5000; ++i) ASSERT_EQ(table.find(hash(i), has_key(i)), &records[i]) << i;
        table.clear();
    }
}

TEST_F(RecordTableTest, AFailedReservationLeavesTheTableAsItWas) {
    RecordTable<Named> table;
    std::vector<Named> records(10);
    for (int i = 0; i < 10; ++i) {
        records[i].key = i;
        auto& slot = table.place(mix_hash(i), has_key(i));
        table.fill(slot, mix_hash(i), &records[i]);
    }
    int status = run_until_end([&] {
        instance->heap.fail_allocation(instance->heap.allocations());
        table.reserve(1000);
    });
    EXPECT_NE(status, -1);
    EXPECT_EQ(table.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(table.find(mix_hash(i), has_key(i)), &records[i]);
}

TEST_F(RecordTableTest, LookingUpInAnEmptyTableAllocatesNothing) {
    RecordTable<Named> table;
    std::int64_t before = instance->heap.allocations();
    EXPECT_EQ(table.find(1, has_key(1)), nullptr);
    EXPECT_EQ(instance->heap.allocations(), before);
}

// Growing fails before the record is stored, and the table keeps what it held.
TEST_F(RecordTableTest, AFailedGrowthLeavesTheTableAsItWas) {
    constexpr int GROWTH = RecordTable<Named>::FIRST_GROWTH;
    RecordTable<Named> table;
    std::vector<Named> records(100);
    int stored = 0;
    int status = run_until_end([&] {
        for (; stored < 100; ++stored) {
            records[stored].key = stored;
            auto& slot = table.place(mix_hash(stored), has_key(stored));
            if (table.size() == GROWTH) instance->heap.fail_allocation(instance->heap.allocations());
            table.fill(slot, mix_hash(stored), &records[stored]);
        }
    });
    EXPECT_NE(status, -1);
    EXPECT_EQ(stored, GROWTH);
    EXPECT_EQ(table.size(), std::size_t{GROWTH});
    for (int i = 0; i < GROWTH; ++i) EXPECT_EQ(table.find(mix_hash(i), has_key(i)), &records[i]);
    EXPECT_EQ(table.find(mix_hash(GROWTH), has_key(GROWTH)), nullptr);
}

// Every short tail reads as its bytes and nothing past them: the word a
// zero-padded copy gives, with the byte after the tail set so that a read
// past it would show.
TEST(RecordTableHash, PartialWordHoldsExactlyTheTail) {
    const char text[] = "\x81\x02\x83\x04\x85\x06\x87\xff";
    for (std::size_t count = 0; count < 8; ++count) {
        std::uint64_t padded = 0;
        for (std::size_t i = 0; i < count; ++i)
            padded |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
        EXPECT_EQ(load_partial_word(text, count), padded) << count;
    }
}

// Names of one family (OPTION_1 ... OPTION_9, L1 ... L5000) differ in a byte
// or two, at any place in the word. Whichever byte it is, a small table's
// slot bits must tell them apart: a hash that left a byte's changes in its
// high bits would put the whole family on one run of slots.
TEST(RecordTableHash, ShortNamesDifferingInAnyOneByteSpreadOverTheSlots) {
    constexpr std::size_t SLOT_BITS = 0xff;  // a table of 256 slots
    for (std::size_t length = 1; length <= 8; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            std::string name(length, 'a');
            std::vector<bool> used(SLOT_BITS + 1);
            std::size_t distinct = 0;
            for (int c = 0; c < 64; ++c) {
                name[at] = static_cast<char>('0' + c);
                std::size_t slot = hash_text(name) & SLOT_BITS;
                EXPECT_EQ(hash_text(name), hash_short_text(load_partial_word(name.data(), length), length));
                if (!used[slot]) ++distinct;
                used[slot] = true;
            }
            // 64 keys over 256 slots at random: about 57 distinct slots.
            EXPECT_GE(distinct, 48U) << "length " << length << ", byte " << at;
        }
    }
}
