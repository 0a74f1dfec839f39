// SPDX-License-Identifier: MIT
// ISA-L's inflation on a thread of its own, fed from memory: the reader gets the member's
// bytes in order across the ring of buffers, a failure after exactly the bytes before it,
// and a source closed or dropped in the middle of the member ends its thread.
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "archives/archive_reader.h"
#include "archives/zip_inflater.h"

namespace {

constexpr size_t kNoFailure = std::string::npos;

// The archive file: its bytes handed out in blocks of `blockSize` that also end at `cut`,
// each in a buffer of its own that the next read overwrites, so that an inflater reading a
// block after its time reads wrong bytes; a read at `failFrom` or beyond fails with 162.
struct ArchiveBytes final : host::BlockSource {
  std::string bytes;
  size_t blockSize = 0;
  size_t cut = 0;
  size_t failFrom = kNoFailure;
  size_t at = 0;
  std::string window;

  Status readBlock(std::string_view& block) override {
    if (at >= failFrom) return kDeviceFault;
    const size_t end = std::min({bytes.size(), at + blockSize, at < cut ? cut : bytes.size()});
    window.assign(bytes, at, end - at);
    at = end;
    block = window;
    return 0;
  }
  std::optional<std::uint64_t> positionedSize() override { return bytes.size(); }
  Status moveTo(std::uint64_t offset) override {
    at = static_cast<size_t>(offset);
    return 0;
  }
  Status readToEnd() override { return 0; }
  host::FileHandle file() const override { return {}; }
  Status close() override { return 0; }
};

// Lines of a nodelist's shape, each its own, some 2.5 MiB of them: ten of the ring's
// buffers, of which the first eight or so come before the flush.
std::string listText() {
  std::string text;
  for (unsigned node = 0; text.size() < (size_t{5} << 19); ++node) {
    text += ",";
    text += std::to_string(node * 7919U % 100000U);
    text += ",Node_" + std::to_string(node) + ",Somewhere,Sysop_" + std::to_string(node % 97) +
            ",1-555-" + std::to_string(node % 1000) + ",33600,CM,XA\r\n";
  }
  return text;
}
const size_t kFlushAt = size_t{2} << 20;  // in the unpacked bytes

// The list deflated by ISA-L with a full flush at kFlushAt, behind 30 bytes of a local
// header; `flushedAt` tells where the stream stands after the flush.
std::string deflated(const std::string& text, size_t& flushedAt) {
  std::string packed(30 + text.size() + text.size() / 2 + 4096, '\0');
  isal_zstream stream{};
  isal_deflate_init(&stream);
  stream.next_out = reinterpret_cast<std::uint8_t*>(packed.data() + 30);
  stream.avail_out = static_cast<std::uint32_t>(packed.size() - 30);
  // ISA-L only reads its input; its field is not const.
  auto* input = reinterpret_cast<std::uint8_t*>(const_cast<char*>(text.data()));
  for (const bool last : {false, true}) {
    stream.next_in = input + (last ? kFlushAt : 0);
    stream.avail_in = static_cast<std::uint32_t>(last ? text.size() - kFlushAt : kFlushAt);
    stream.flush = FULL_FLUSH;
    stream.end_of_stream = last ? 1 : 0;
    EXPECT_EQ(isal_deflate(&stream), COMP_OK);
    EXPECT_EQ(stream.avail_in, 0U);
    if (!last) flushedAt = 30 + stream.total_out;
  }
  EXPECT_EQ(stream.internal_state.state, ZSTATE_END);
  packed.resize(30 + stream.total_out);
  return packed;
}

// Reads the source to its end or its failure: the bytes read, and the failure.
int readAll(host::BlockSource& source, std::string& read, size_t& blocks) {
  std::string_view block;
  for (;;) {
    if (const int failure = source.readBlock(block).number) return failure;
    if (block.empty()) return 0;
    read.append(block);
    ++blocks;
  }
}

class IsalInflation : public testing::Test {
 protected:
  std::string text = listText();
  size_t flushedAt = 0;
  ArchiveBytes archive;
  archives::DeflatedMember member;
  void SetUp() override {
    archive.bytes = deflated(text, flushedAt);
    archive.cut = flushedAt;
    member.dataOffset = 30;
    member.packedSize = static_cast<std::uint32_t>(archive.bytes.size() - 30);
    member.crc =
        crc32_gzip_refl(0, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    member.size = static_cast<std::uint32_t>(text.size());
  }
};

TEST_F(IsalInflation, TheReaderGetsTheBytesInOrderAndAFailureAfterThoseBeforeIt) {
  struct Row {
    const char* label;
    bool damaged;  // an invalid block follows the flush
    size_t failFrom;
    size_t bytesBefore;
    int failure;
  };
  const Row rows[] = {
      {"sound", false, kNoFailure, text.size(), 0},
      {"damaged after the flush", true, kNoFailure, kFlushAt, kDiskReadError},
      {"the archive file's read after the flush fails", false, flushedAt, kFlushAt, kDeviceFault},
  };
  const std::string sound = archive.bytes;
  for (const Row& row : rows) {
    // Blocks of packed bytes that fill no buffer of the ring, and blocks that fill several.
    for (const size_t blockSize : {size_t{4093}, size_t{1} << 20}) {
      const std::string where = std::string(row.label) + ", blocks of " + std::to_string(blockSize);
      archive.bytes = sound;
      if (row.damaged) archive.bytes[flushedAt] = '\x07';  // the last block, of type 3
      archive.blockSize = blockSize;
      archive.failFrom = row.failFrom;
      host::OpenSource source = archives::startIsalInflation(member, archive);
      ASSERT_NE(source, nullptr) << where;
      std::string read;
      size_t blocks = 0;
      EXPECT_EQ(readAll(*source, read, blocks), row.failure) << where;
      EXPECT_GT(blocks, 4U) << where;
      EXPECT_EQ(read.size(), row.bytesBefore) << where;
      EXPECT_TRUE(read == text.substr(0, row.bytesBefore)) << where;
      std::string_view after;
      EXPECT_EQ(source->readBlock(after), row.failure) << where << ": read again";
      EXPECT_EQ(source->close(), 0) << where;
    }
  }
}

// Closed or dropped wherever its thread may be: waiting for the first packed bytes, for a
// free buffer of a full ring, or inflating.
TEST_F(IsalInflation, ASourceEndedInTheMiddleOfTheMemberEndsItsThread) {
  for (const size_t blockSize : {size_t{4093}, size_t{1} << 20}) {
    for (const size_t blocksRead : {0, 1, 6}) {
      for (const bool closed : {true, false}) {
        const std::string where = "blocks of " + std::to_string(blockSize) + ", " +
                                  std::to_string(blocksRead) + " read, " +
                                  (closed ? "closed" : "dropped");
        archive.blockSize = blockSize;
        host::OpenSource source = archives::startIsalInflation(member, archive);
        ASSERT_NE(source, nullptr) << where;
        std::string read;
        std::string_view block;
        for (size_t at = 0; at < blocksRead; ++at) {
          ASSERT_EQ(source->readBlock(block), 0) << where;
          read.append(block);
        }
        EXPECT_TRUE(read == text.substr(0, read.size())) << where;
        if (closed) {
          EXPECT_EQ(source->close(), 0) << where;
        }
        source.reset();
      }
    }
  }
  // The rest read to check the member's CRC-32 at its end, from its middle.
  archive.blockSize = size_t{1} << 20;
  host::OpenSource source = archives::startIsalInflation(member, archive);
  std::string_view block;
  ASSERT_EQ(source->readBlock(block), 0);
  EXPECT_EQ(source->readToEnd(), 0);
  EXPECT_EQ(source->close(), 0);
}

}  // namespace
