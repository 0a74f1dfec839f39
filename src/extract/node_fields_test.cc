// SPDX-License-Identifier: MIT
#include "extract/node_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string> flagsOf(const NodeFields& fields) {
  std::vector<std::string> written;
  for (const NodeFlag& flag : fields.flags) {
    written.push_back(std::string(flag.name) + (flag.hasValue ? "=" : "") +
                      std::string(flag.value));
  }
  return written;
}

TEST(NodeFields, SplitsTheSevenFieldsAndTheFlagsInOrder) {
  NodeFields fields;
  ASSERT_TRUE(splitNodeFields(
      "Hub,100,Some_BBS,Town,A_Sysop,-Unpublished-,300,CM,IBN,IBN:443,INA:a.example:24555,U,ENC",
      fields));
  EXPECT_EQ(fields.keyword, "Hub");
  EXPECT_EQ(fields.number, "100");
  EXPECT_EQ(fields.name, "Some_BBS");
  EXPECT_EQ(fields.location, "Town");
  EXPECT_EQ(fields.sysop, "A_Sysop");
  EXPECT_EQ(fields.phone, "-Unpublished-");
  EXPECT_EQ(fields.baud, "300");
  EXPECT_EQ(fields.flagText, "CM,IBN,IBN:443,INA:a.example:24555,U,ENC");
  EXPECT_EQ(flagsOf(fields),
            (std::vector<std::string>{"CM", "IBN", "IBN=443", "INA=a.example:24555"}));
  EXPECT_EQ(fields.userFlags, (std::vector<std::string_view>{"ENC"}));
  EXPECT_EQ(fields.fieldCount, 13U);
}

TEST(NodeFields, ReusesItsVectorsAndTellsShortLines) {
  NodeFields fields;
  ASSERT_TRUE(splitNodeFields(",1,A,B,C,D,300,CM,U,X", fields));
  EXPECT_EQ(fields.keyword, "");
  ASSERT_TRUE(splitNodeFields(",2,A,B,C,D,9600", fields));
  EXPECT_TRUE(fields.flags.empty());
  EXPECT_TRUE(fields.userFlags.empty());
  EXPECT_EQ(fields.flagText, "");
  EXPECT_EQ(fields.fieldCount, 7U);
  EXPECT_FALSE(splitNodeFields(",3,A,B,C,D", fields));
  EXPECT_EQ(fields.fieldCount, 6U);
  EXPECT_EQ(fields.baud, "");
}

TEST(NodeFields, KeepsEmptyFlagsAndAnEmptyValue) {
  NodeFields fields;
  ASSERT_TRUE(splitNodeFields(",4,A,B,C,D,300,,INA:,", fields));
  ASSERT_EQ(fields.flags.size(), 3U);
  EXPECT_EQ(fields.flags[0].name, "");
  EXPECT_TRUE(fields.flags[1].hasValue);
  EXPECT_EQ(fields.flags[1].value, "");
  EXPECT_EQ(fields.flags[2].name, "");
}

}  // namespace
