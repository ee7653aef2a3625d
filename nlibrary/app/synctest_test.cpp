#include "nlibrary/app/synctest.h"

#include "nlibrary/core/emulatedlock.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// The emulated mutex seen through the NLock interface.
class EmulatedMutexLock : public NLock {
public:
    bool Acquire(int32_t milliseconds) override {
        return AcquireEmulated(&m_mutex, 0, milliseconds);
    }
    void Release() override {
        NLockGuard entered(&m_mutex.GetLock(), -1);
        m_mutex.Release(0);
    }

private:
    NEmulatedMutex m_mutex;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Runs the test on the lock and checks the counter and the whole report.
void CheckRun(NLock* lock, bool twice) {
    testing::internal::CaptureStdout();
    int32_t counter = SyncSelfTest(lock, twice);
    std::vector<std::string> lines = Lines(testing::internal::GetCapturedStdout());
    EXPECT_EQ(counter, 4 * 4 * 1000 * 100);

    const std::string hyphens(49, '-');
    const char* starts[] = {
        "STARTING SYNC TEST, sleep 0, text 0", "STARTING SYNC TEST, sleep 1, text 0",
        "STARTING SYNC TEST, sleep 0, text 1", "STARTING SYNC TEST, sleep 1, text 1"};
    // Per pass: hyphens, start, [thread indexes], "", hyphens, "From different:", 4 counts.
    size_t at = 0;
    for (int pass = 0; pass < 4; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_LT(at + 1, lines.size());
        EXPECT_EQ(lines[at++], hyphens);
        EXPECT_EQ(lines[at++], starts[pass]);
        ASSERT_LT(at, lines.size());
        std::string indexes = lines[at++];
        if (pass >= 2) {
            // The empty line ends the threads' output: each wrote its index 1000 times.
            ASSERT_EQ(indexes.size(), 4000u);
            for (char digit : {'0', '1', '2', '3'})
                EXPECT_EQ(std::count(indexes.begin(), indexes.end(), digit), 1000);
        } else {
            EXPECT_EQ(indexes, "");
        }
        ASSERT_LE(at + 6, lines.size());
        EXPECT_EQ(lines[at++], hyphens);
        EXPECT_EQ(lines[at++], "From different:");
        for (int i = 0; i < 4; ++i) {
            const std::string& count = lines[at++];
            ASSERT_GT(count.size(), 4u);
            EXPECT_EQ(count.substr(0, 4), "    ");
            int switches = std::stoi(count.substr(4));
            // The first turn always counts; no thread can switch more often than it steps.
            EXPECT_GE(switches, 1);
            EXPECT_LE(switches, 1000);
        }
    }
    EXPECT_EQ(at, lines.size());
}

TEST(ThreadLockSelfTest, CriticalSectionTakenTwiceKeepsTheCount) {
    NCriticalSection section;
    CheckRun(&section, true);
}

TEST(ThreadLockSelfTest, MutexKeepsTheCount) {
    NMutex mutex;
    CheckRun(&mutex, false);
}

TEST(ThreadLockSelfTest, EmulatedMutexTakenTwiceKeepsTheCount) {
    EmulatedMutexLock lock;
    CheckRun(&lock, true);
}

} // namespace
