// Where the settings file is kept: the choice at start from what the system
// tells of the two places, and where saves go once one is refused.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "settings/SettingsPlace.h"

namespace {

const SystemPath Beside = PathFromUtf8("beside/miaulet.ini");
const SystemPath PerUser = PathFromUtf8("roaming/Miaulet/miaulet.ini");

std::string Where(const SystemPath& path) { return path == Beside ? "beside" : path == PerUser ? "per-user" : "?"; }

struct StartCase {
    const char* name;
    SettingsFacts facts;  // beside exists, beside writable, per-user exists, per-user known
    const char* reads;
    const char* saves;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class SettingsAtStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(SettingsAtStart, ReadsAndSavesWhereTheFolderCanHoldTheFile)
{
    const SettingsFiles files(Beside, PerUser, GetParam().facts);
    EXPECT_EQ(Where(files.ReadPath()), GetParam().reads);
    EXPECT_EQ(Where(files.SavePath()), GetParam().saves);
}

INSTANTIATE_TEST_SUITE_P(
    Facts, SettingsAtStart,
    ::testing::Values(
        // The folder can hold the file: saves stay beside the program.
        StartCase{"Nothing", {false, true, false, true}, "beside", "beside"},
        StartCase{"BesideOnly", {true, true, false, true}, "beside", "beside"},
        StartCase{"PerUserOnly", {false, true, true, true}, "per-user", "beside"},
        StartCase{"Both", {true, true, true, true}, "beside", "beside"},
        // It cannot: the per-user file wins, and saves go there.
        StartCase{"NothingAndNoRoom", {false, false, false, true}, "per-user", "per-user"},
        StartCase{"BesideOnlyAndNoRoom", {true, false, false, true}, "beside", "per-user"},
        StartCase{"PerUserOnlyAndNoRoom", {false, false, true, true}, "per-user", "per-user"},
        StartCase{"BothAndNoRoom", {true, false, true, true}, "per-user", "per-user"},
        // Without a per-user folder, beside the program as before: a save there reports what it meets.
        StartCase{"NoRoomAndNoPerUserFolder", {false, false, false, false}, "beside", "beside"},
        StartCase{"BesideAndNoRoomAndNoPerUserFolder", {true, false, false, false}, "beside", "beside"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    FileFault fault;
    bool perUserKnown;
    bool moves;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class SettingsAfterARefusedSave : public ::testing::TestWithParam<RefusalCase> {};

// Only access refused beside the program sends saves to the per-user place,
// for the rest of the run; a failure there is reported.
TEST_P(SettingsAfterARefusedSave, SavesMoveToThePerUserPlaceOnlyOnce)
{
    const RefusalCase& c = GetParam();
    SettingsFiles files(Beside, PerUser, {true, true, false, c.perUserKnown});
    ASSERT_EQ(Where(files.SavePath()), "beside");
    EXPECT_EQ(files.MoveAfterFailedSave(c.fault), c.moves);
    EXPECT_EQ(Where(files.SavePath()), c.moves ? "per-user" : "beside");
    EXPECT_EQ(Where(files.ReadPath()), "beside") << "what was read stays what was read";
    if (c.moves) {
        EXPECT_FALSE(files.MoveAfterFailedSave(FileFault::Denied)) << "a refusal there is reported";
        EXPECT_EQ(Where(files.SavePath()), "per-user");
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, SettingsAfterARefusedSave,
                         ::testing::Values(RefusalCase{"Denied", FileFault::Denied, true, true},
                                           RefusalCase{"Busy", FileFault::Busy, true, false},
                                           RefusalCase{"Other", FileFault::Other, true, false},
                                           RefusalCase{"DeniedWithoutPerUserFolder", FileFault::Denied, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
