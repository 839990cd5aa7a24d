/*
 * Checks which connection an envelope's id and sender lead back to, and when that record is
 * dropped. Each test fills a DeliveredEnvelopes of small capacity with connections that serve only
 * as distinct identities, then looks them up through the fixture's `found`. The io_context is
 * never run, so no asynchronous work on it completes.
 */
#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <string>

#include "Sync/Local/DeliveredEnvelopes.h"
#include "Sync/Transport/FramedConnection.h"

using namespace lanternfig;

namespace {

class DeliveredEnvelopesTest : public ::testing::Test {
protected:
    FramedConnection::Pointer connection() {
        return FramedConnection::dialling(asio::make_strand(asio::any_io_executor(io.get_executor())),
                                          {asio::ip::address_v4::loopback(), 9}, {});
    }
    // Null stands for two cases, no record or a connection already freed; the tests hold their
    // connections in locals, so here it means no record.
    FramedConnection::Pointer found(const DeliveredEnvelopes& delivered, std::string_view from, std::string_view id) {
        const auto* weak = delivered.find(from, id);
        return weak ? weak->lock() : nullptr;
    }

    asio::io_context io;
    const std::string phone = "11111111222222223333333344444444";
    const std::string stranger = "99999999888888887777777766666666";
};

TEST_F(DeliveredEnvelopesTest, AnEnvelopeIsFoundByItsIdAndSenderOnTheConnectionItCameBy) {
    DeliveredEnvelopes delivered(8);
    auto first = connection(), second = connection();
    delivered.add("id-1", phone, first);
    delivered.add("id-2", phone, second);
    EXPECT_EQ(found(delivered, phone, "id-1"), first);
    EXPECT_EQ(found(delivered, phone, "id-2"), second);
    EXPECT_EQ(found(delivered, stranger, "id-1"), nullptr);  // the same id from someone else
    EXPECT_EQ(found(delivered, phone, "id-3"), nullptr);
}

TEST_F(DeliveredEnvelopesTest, ACopyOnAnotherConnectionDoesNotTakeTheOriginalsPlaceTillTheOriginalIsForgotten) {
    DeliveredEnvelopes delivered(3);
    auto genuine = connection(), replay = connection();
    delivered.add("id-1", phone, genuine);
    delivered.add("id-1", phone, replay);
    EXPECT_EQ(found(delivered, phone, "id-1"), genuine);
    delivered.add("id-2", phone, genuine);
    // With a capacity of 3, this fourth record pushes out the oldest, leaving id-1 by `replay`,
    // id-2 and id-3.
    delivered.add("id-3", phone, genuine);  // the first delivery of id-1 is forgotten
    EXPECT_EQ(delivered.size(), 3u);
    EXPECT_EQ(found(delivered, phone, "id-1"), replay);
    // The fifth record pushes out the replayed id-1, so no record of that id is left.
    delivered.add("id-4", phone, genuine);
    EXPECT_EQ(found(delivered, phone, "id-1"), nullptr);
    EXPECT_EQ(found(delivered, phone, "id-4"), genuine);
    delivered.clear();
    EXPECT_EQ(found(delivered, phone, "id-4"), nullptr);
    EXPECT_EQ(delivered.size(), 0u);
}

}  // namespace
