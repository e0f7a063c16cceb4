#include "SelfUpdateFixture.h"

namespace lumaret::test
{
using selfupdate::Move;

// The swap's second move fails for real: the folder of the running copy turns read-only just
// before it, as when the disk is unmounted or locked half-way.
TEST_F(SelfUpdateTest, PutsTheOldCopyBackWhenTheNewOneCannotMoveIn)
{
    const auto announced = publish(managerSpec("1.2.0"), key);
    std::vector<Move> moves;
    auto result = Result::ok();
    PrivateMounts::run(
        [&](PrivateMounts& mounts)
        {
            beforeMove = [&](Move move, const File&, const File&)
            {
                moves.push_back(move);
                if (move == Move::newInPlace)
                    mounts.readOnly(apps);
                if (move == Move::currentBack)
                    mounts.unmount(apps);
            };
            result = runUpdate("1.2.0", announced.sha256, announced.size);
        });

    EXPECT_EQ(result.getErrorMessage(),
              "Lumaret couldn't put the new version in place, so it kept this one.");
    EXPECT_EQ(moves, (std::vector<Move>{Move::currentAside, Move::newInPlace, Move::currentBack}));
    expectUnchanged();
    EXPECT_TRUE(workFolders().isEmpty());
    EXPECT_NE(progressSeen.back(), 1.0);
}

// Something else takes the running copy's place half-way: neither the new copy nor the old one can
// move there, and the work folder, which could be removed, holds the only copy.
TEST_F(SelfUpdateTest, KeepsTheOnlyCopyWhenItCannotBePutBack)
{
    const auto announced = publish(managerSpec("1.2.0"), key);
    beforeMove = [&](Move move, const File&, const File&)
    {
        if (move == Move::newInPlace)
            writeText(runningCopy.getChildFile("squatter.txt"), "not Lumaret\n");
    };

    const auto result = runUpdate("1.2.0", announced.sha256, announced.size);

    ASSERT_EQ(workFolders().size(), 1);
    const auto previous = workFolders()[0].getChildFile("previous.app");
    EXPECT_EQ(result.getErrorMessage(),
              "Lumaret couldn't put the new version in place, so it kept this one. It is now at " +
                  previous.getFullPathName() + ": move it back to " + runningCopy.getFullPathName() +
                  " before you open Lumaret again.");
    EXPECT_EQ(versionOf(previous), "1.0.2");
    EXPECT_TRUE(verifyBundle(previous));
    EXPECT_EQ(readText(runningCopy.getChildFile("squatter.txt")), "not Lumaret\n");
}

TEST_F(SelfUpdateTest, NothingChangesWhenTheCurrentCopyCannotMoveAside)
{
    const auto announced = publish(managerSpec("1.2.0"), key);
    auto result = Result::ok();
    PrivateMounts::run(
        [&](PrivateMounts& mounts)
        {
            beforeMove = [&](Move move, const File&, const File&)
            {
                if (move == Move::currentAside)
                    mounts.readOnly(runningCopy);
            };
            result = runUpdate("1.2.0", announced.sha256, announced.size);
        });

    EXPECT_EQ(result.getErrorMessage(), "Lumaret couldn't move its current copy aside.");
    expectUnchanged();
    EXPECT_TRUE(workFolders().isEmpty());
}
} // namespace lumaret::test
