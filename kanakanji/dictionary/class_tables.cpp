/*
 * Holds the grammar knowledge about word classes as tables indexed by class id and answers
 * questions about words from them. The word types are computed first; the meaning classes and the
 * clause test build on them. Some tables are made at compile time, the others on the first call,
 * and callers get references to shared constant arrays.
 */
#include "kanakanji/dictionary/dicdata_store.h"

namespace kanakanji {
namespace {

// Both ends belong to the range, so {50, 50} is the single id 50.
struct Range {
    int lower;
    int upper;
};

// Class ids whose words must not end a prediction.
constexpr Range predictionEndingForbidden[] = {
    {13, 18}, {25, 28}, {33, 34}, {40, 42}, {46, 47}, {50, 50}, {56, 64}, {74, 79}, {86, 88},
    {93, 95}, {99, 100}, {103, 103}, {107, 112}, {119, 122}, {127, 128}, {134, 136}, {140, 141},
    {144, 144}, {369, 369}, {372, 373}, {377, 382}, {389, 392}, {397, 398}, {401, 402}, {404, 406},
    {408, 408}, {410, 413}, {416, 421}, {426, 427}, {431, 431}, {433, 434}, {437, 438}, {441, 443},
    {447, 448}, {450, 450}, {452, 452}, {455, 455}, {457, 457}, {462, 464}, {470, 472}, {476, 477},
    {480, 480}, {483, 483}, {489, 490}, {493, 496}, {504, 504}, {527, 528}, {533, 534}, {537, 537},
    {540, 540}, {542, 542}, {548, 548}, {551, 551}, {553, 553}, {561, 562}, {564, 567}, {569, 569},
    {571, 572}, {574, 577}, {579, 579}, {581, 582}, {585, 585}, {587, 587}, {589, 591}, {594, 598},
    {600, 601}, {603, 604}, {606, 606}, {609, 609}, {611, 611}, {614, 614}, {617, 618}, {620, 622},
    {624, 624}, {626, 627}, {629, 631}, {634, 634}, {636, 636}, {638, 638}, {641, 642}, {644, 644},
    {647, 648}, {650, 650}, {653, 654}, {656, 656}, {659, 660}, {662, 662}, {665, 666}, {668, 668},
    {671, 673}, {675, 678}, {681, 684}, {687, 688}, {691, 694}, {697, 700}, {703, 704}, {707, 710},
    {713, 716}, {721, 722}, {724, 725}, {727, 727}, {729, 730}, {732, 733}, {736, 737}, {739, 740},
    {742, 742}, {744, 745}, {747, 748}, {750, 750}, {752, 753}, {755, 756}, {758, 758}, {760, 761},
    {763, 764}, {766, 766}, {768, 771}, {774, 783}, {786, 787}, {790, 791}, {793, 795}, {798, 798},
    {800, 801}, {804, 807}, {810, 811}, {814, 816}, {820, 825}, {829, 831}, {835, 835}, {837, 837},
    {840, 840}, {842, 842}, {845, 845}, {847, 847}, {850, 850}, {852, 852}, {855, 855}, {859, 860},
    {862, 862}, {865, 866}, {868, 869}, {871, 873}, {875, 875}, {877, 878}, {880, 881}, {884, 885},
    {887, 891}, {893, 893}, {895, 896}, {898, 901}, {903, 903}, {905, 906}, {908, 911}, {913, 913},
    {915, 918}, {921, 925}, {928, 929}, {931, 932}, {934, 936}, {939, 939}, {941, 941}, {943, 952},
    {958, 967}, {973, 977}, {983, 990}, {995, 1002}, {1007, 1010}, {1015, 1018}, {1021, 1024},
    {1029, 1036}, {1041, 1048}, {1057, 1058}, {1060, 1061}, {1063, 1063}, {1065, 1090},
    {1104, 1168}, {1182, 1194}, {1208, 1215}, {1220, 1231}, {1240, 1243}, {1248, 1251},
    {1256, 1263}, {1268, 1271}, {1276, 1276}, {1278, 1278},
};

constexpr bool within(std::int64_t id, std::initializer_list<Range> ranges) {
    for (auto r : ranges)
        if (id >= r.lower && id <= r.upper) return true;
    return false;
}

// Sorts every class id into one of four types, 0 to 3. The branches are tried in order and the
// last one takes whatever no list names: id 558 gets 0, id 700 gets 1, and id 10, which falls
// between {9, 9} and {11, 52}, gets 2.
constexpr std::array<std::uint8_t, classTableCount> makeWordTypes() {
    std::array<std::uint8_t, classTableCount> types{};
    for (std::int64_t id = 0; id < classTableCount; ++id) {
        // These two ids get a type of their own, which makes isClause answer false whenever either
        // side has it.
        if (id == 0 || id == 1316) {
            types[id] = 3;
        } else if (within(id, {{1315, 1315}, {6, 6}, {557, 560}})) {
            types[id] = 0;
        } else if (within(id, {{1, 5}, {9, 9}, {11, 52}, {555, 556}, {561, 867}, {1281, 1296},
                               {1306, 1309}, {1314, 1314}})) {
            types[id] = 1;
        } else {
            types[id] = 2;
        }
    }
    return types;
}

// Made at compile time: the per-word questions of the path search and of
// ranking read them for every word of every path.
constexpr auto wordTypeTable = makeWordTypes();

// Classes whose words count in the meaning matrix, by either class id.
constexpr std::array<bool, classTableCount> makeMeaningClasses() {
    std::array<bool, classTableCount> table{};
    for (std::int64_t id = 0; id < classTableCount; ++id)
        table[id] = (id >= 895 && id <= 1280) || (id >= 1297 && id <= 1305) || wordTypeTable[id] == 1;
    return table;
}
// Reads wordTypeTable at compile time, so it has to stay below that definition.
constexpr auto meaningClasses = makeMeaningClasses();

// Starts with every class allowed and then clears the listed ranges. The writes are not checked
// against the array's size, so each upper bound must stay below classTableCount.
std::array<bool, classTableCount> makeCanEndPrediction() {
    std::array<bool, classTableCount> table;
    table.fill(true);
    for (auto r : predictionEndingForbidden)
        for (int id = r.lower; id <= r.upper; ++id) table[id] = false;
    return table;
}

}  // namespace

const std::array<std::uint8_t, classTableCount>& DicdataStore::wordTypes() { return wordTypeTable; }

const std::array<bool, classTableCount>& DicdataStore::canEndPrediction() {
    // Filled on the first call; later calls return the same array.
    static const auto table = makeCanEndPrediction();
    return table;
}

// One class that counts is enough, on either side of the word.
bool DicdataStore::includeMMValueCalculation(std::int64_t lcid, std::int64_t rcid) {
    // The bounds are tested before the lookup, so an id outside the table simply does not count.
    auto meaning = [](std::int64_t id) { return id >= 0 && id < classTableCount && meaningClasses[id]; };
    return meaning(lcid) || meaning(rcid);
}

// Tells whether a clause border lies between two neighbouring words, from the right id of the
// first and the left id of the second. A word of type 0 or 1 opens a clause unless the word before
// it is of type 0. Ids 10 then 700 (types 2 and 1) give true, 6 then 700 (0 and 1) false, and 700
// then 10 false because type 2 opens nothing. Both ids must lie inside the table, as they are used
// as indexes directly.
bool DicdataStore::isClause(std::int64_t leftRcid, std::int64_t rightLcid) {
    const auto later = wordTypeTable[static_cast<std::size_t>(rightLcid)];
    const auto earlier = wordTypeTable[static_cast<std::size_t>(leftRcid)];
    if (later == 3 || earlier == 3) return false;
    return (later == 0 || later == 1) && earlier != 0;
}

// Only the left class id decides. Ids outside the listed ranges answer true: 146 does and 147 does
// not, and 555 and 556 do because they fall between two ranges.
bool DicdataStore::needWValueMemory(const DicdataElement& data) {
    const auto id = data.lcid;
    if (id == 0 || id == 1316) return false;
    return !within(id, {{6, 9}, {147, 554}, {557, 560}, {1297, 1305}});
}

// Weighs classes 147 to 554 at 2.5 and every other class at 1. The bounds match a range in
// needWValueMemory but are written out separately, so a change to one does not reach the other.
const std::array<float, classTableCount>& DicdataStore::typoPenaltyWeights() {
    static const auto table = [] {
        std::array<float, classTableCount> t;
        t.fill(1.0f);
        for (int id = 147; id <= 554; ++id) t[id] = 2.5f;
        return t;
    }();
    return table;
}

}  // namespace kanakanji
