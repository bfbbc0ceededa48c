#include "platform/job_pool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/job_pool_access.h"
#include "support/temp_dir.h"

using namespace tarvo;

namespace {

bool readable(int fd) {
    pollfd watched{fd, POLLIN, 0};
    return ::poll(&watched, 1, 0) == 1;
}

}  // namespace

// A pool joined by its auth text takes and gives back the served pool's
// tokens, its wait descriptor readable exactly while one is there; the
// served pool counts what is back.
TEST(JobPool, AJoinedPoolSharesTheTokensOfAServedOne) {
    for (PoolForm form : {PoolForm::pipe, PoolForm::fifo}) {
        SCOPED_TRACE(form == PoolForm::pipe ? "pipe" : "fifo");
        JobPool served;
        ASSERT_EQ(served.serve(form, 2, nullptr), 0);
        JobPool joined;
        ASSERT_TRUE(joined.join(served.auth()));
        char a = 0;
        char b = 0;
        char c = 0;
        EXPECT_TRUE(joined.try_take(&a));
        EXPECT_TRUE(joined.try_take(&b));
        EXPECT_FALSE(joined.try_take(&c));
        EXPECT_FALSE(readable(JobPoolAccess::token_descriptor(joined)));
        joined.give_back(a);
        EXPECT_TRUE(readable(JobPoolAccess::token_descriptor(joined)));
        EXPECT_EQ(served.take_all(), 1);
        EXPECT_EQ(a, '+');
    }
}

// The implicit slot of joined pools is the process's: one holder at a
// time, its descriptor readable while it is free. A served pool's is its own.
TEST(JobPool, JoinedPoolsShareOneImplicitSlot) {
    JobPool served;
    ASSERT_EQ(served.serve(PoolForm::pipe, 0, nullptr), 0);
    JobPool first;
    JobPool second;
    ASSERT_TRUE(first.join(served.auth()));
    ASSERT_TRUE(second.join(served.auth()));
    EXPECT_TRUE(served.try_take_implicit());
    EXPECT_TRUE(first.try_take_implicit());
    EXPECT_FALSE(second.try_take_implicit());
    EXPECT_FALSE(readable(JobPoolAccess::implicit_descriptor(second)));
    first.close();  // gives it back
    EXPECT_TRUE(readable(JobPoolAccess::implicit_descriptor(second)));
    EXPECT_TRUE(second.try_take_implicit());
    EXPECT_EQ(JobPoolAccess::implicit_descriptor(second), -1);  // held: nothing to wait for
}

// The joined pool reads through descriptors of its own: the inherited
// ones keep their flags and stay open after it closes.
TEST(JobPool, JoiningLeavesTheInheritedDescriptorsAsTheyWere) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    int flags = ::fcntl(fds[0], F_GETFL);
    {
        JobPool joined;
        ASSERT_TRUE(joined.join((std::to_string(fds[0]) + "," + std::to_string(fds[1])).c_str()));
        EXPECT_EQ(JobPoolAccess::kept_descriptor(joined, 0), fds[0]);
        char token;
        EXPECT_FALSE(joined.try_take(&token));  // an empty pool never blocks
    }
    EXPECT_EQ(::fcntl(fds[0], F_GETFL), flags);
    EXPECT_EQ(::write(fds[1], "+", 1), 1);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(JobPool, NamesThatDoNotOpenAreRefused) {
    tarvo_test::TempDir dir;
    tarvo_test::write_file("plain", "");
    for (const char* auth : {"", "3", "3,", ",4", "-1,-1", "0,1", "999,998", "fifo:", "fifo:plain",
                             "fifo:/nonexistent/pool"}) {
        SCOPED_TRACE(auth);
        JobPool pool;
        EXPECT_FALSE(pool.join(auth));
        EXPECT_FALSE(pool.is_open());
    }
}

// The FIFO and its private directory go with the pool; a TMPDIR that
// MAKEFLAGS would split is passed over.
TEST(JobPool, AServedFifoIsPrivateAndRemovedAtItsClose) {
    tarvo_test::TempDir dir;
    for (std::string temporary : {dir.path(), dir.path() + "/with blank"}) {
        SCOPED_TRACE(temporary);
        ::mkdir(temporary.c_str(), 0755);
        JobPool pool;
        ASSERT_EQ(pool.serve(PoolForm::fifo, 1, temporary.c_str()), 0);
        std::string path = std::string(pool.auth()).substr(5);
        std::string directory = path.substr(0, path.rfind('/'));
        EXPECT_EQ(directory.rfind(temporary == dir.path() ? temporary : "/tmp", 0), 0u) << directory;
        struct stat facts {};
        ASSERT_EQ(::stat(path.c_str(), &facts), 0);
        EXPECT_TRUE(S_ISFIFO(facts.st_mode));
        EXPECT_EQ(facts.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(directory.c_str(), &facts), 0);
        EXPECT_EQ(facts.st_mode & 0777, 0700u);
        pool.close();
        EXPECT_NE(::stat(directory.c_str(), &facts), 0);
    }
}
