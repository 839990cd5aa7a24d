/*
 * Checks a set of process names in which canonically equivalent Unicode spellings count as one
 * name. Insert, contains, erase and comparison all go by that equivalence, while the set still
 * hands back the spelling it was first given. Letter case and a missing accent do make a different
 * name.
 */
#include "Monitoring/ProcessNameSet.h"

#include <gtest/gtest.h>

namespace lanternfig {
namespace {

// "café" composed, decomposed, and a Kelvin sign that composes to "K".
const std::string composed = "caf\u00E9";
const std::string decomposed = "cafe\u0301";

TEST(ProcessNameSet, EquivalentSpellingsAreOneNameFoundAndRemovedByAny) {
    ProcessNameSet names{decomposed, "Kafka", "postgres"};
    EXPECT_FALSE(names.insert(composed)) << "an equivalent spelling is the same name";
    EXPECT_FALSE(names.insert("\u212A" "afka"));
    EXPECT_TRUE(names.insert("Postgres")) << "letter case matters";
    // The composed form was refused above, so the decomposed one inserted first is what remains.
    EXPECT_EQ(names.spellings(), (std::set<std::string>{decomposed, "Kafka", "Postgres", "postgres"}))
        << "the first spelling is kept";

    for (const std::string& spelling : {composed, decomposed}) EXPECT_TRUE(names.contains(spelling)) << spelling;
    EXPECT_TRUE(names.contains("\u212A" "afka"));
    EXPECT_FALSE(names.contains("cafe"));
    EXPECT_FALSE(names.contains("kafka"));

    EXPECT_EQ(names.erase(composed), 1u);
    EXPECT_FALSE(names.contains(decomposed));
    EXPECT_EQ(names.erase(composed), 0u);
    // Erasing one name of four leaves Kafka, Postgres and postgres.
    EXPECT_EQ(names.size(), 3u);

    // Sets compare by their names, whatever the spellings.
    EXPECT_EQ((ProcessNameSet{composed, "node"}), (ProcessNameSet{"node", decomposed}));
    EXPECT_NE((ProcessNameSet{composed, "node"}), (ProcessNameSet{"Node", composed}));
    EXPECT_NE((ProcessNameSet{composed}), (ProcessNameSet{composed, "node"}));
    names.clear();
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(names.contains(decomposed));
}

}  // namespace
}  // namespace lanternfig
