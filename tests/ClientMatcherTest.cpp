#include "ClientMatcher.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(ClientRecord, AllKeywordsTrimsAndDropsEmpties) {
  Client client{uuid::Uuid::random(), " \tAcme ", {"acme.com", "  ", "", "\tACME", "acme.com"}};
  EXPECT_EQ(client.allKeywords(),
            (std::vector<std::string>{"Acme", "acme.com", "ACME", "acme.com"}));
  // Only spaces and tabs are trimmed.
  Client other{uuid::Uuid::random(), "", {"\nBeta\n"}};
  EXPECT_EQ(other.allKeywords(), (std::vector<std::string>{"\nBeta\n"}));
}

}  // namespace
}  // namespace kelvo
