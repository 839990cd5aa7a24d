/*
 * Feeds hand-made listener lists to the validator and checks the exact messages and their order,
 * with no real sockets involved.
 */
#include <gtest/gtest.h>

#include "SocketTable/SocketTable.h"

namespace lanternfig {
namespace {

TEST(SocketTableValidate, ReportsOnlyTheFirstOfEachProblem) {
    EXPECT_EQ(SocketTable::validate({}),
              std::vector<std::string>{"no listeners found (a running computer nearly always has some)"});
    // Ports 80 and 81 lack both pid and address, and 82 has pid -3, yet only port 80 is named,
    // once per problem.
    std::vector<RawListener> odd{{22, {"0.0.0.0"}, 1, 1}, {80, {}, 0, 0}, {81, {}, 0, 0}, {82, {"::"}, -3, 0}};
    EXPECT_EQ(SocketTable::validate(odd), (std::vector<std::string>{"listener on port 80 has implausible pid 0",
                                                                    "listener on port 80 has no parsed address"}));
    EXPECT_TRUE(SocketTable::validate({{22, {"0.0.0.0"}, 1, 1}}).empty());
}

}  // namespace
}  // namespace lanternfig
