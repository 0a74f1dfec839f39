// SPDX-License-Identifier: MIT
// Deflated ZIP members inflated by ISA-L, two to three times as fast as zlib, in constant
// memory: its own state and one output buffer.
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "archives/archive_reader.h"
#include "archives/zip_inflater.h"

namespace archives {

namespace {

bool wanted = true;

struct IsalSource final : host::BlockSource {
  static constexpr size_t kOutputSize = size_t{256} * 1024;
  host::BlockSource& archiveFile;
  DeflatedMember member;
  std::uint64_t packedLeft = 0;  // not yet handed to the inflater
  bool finished = false;
  int failure = 0;  // the archive file's, in moving to the packed bytes
  inflate_state state{};
  std::unique_ptr<std::uint8_t[]> output{new std::uint8_t[kOutputSize]};

  IsalSource(const DeflatedMember& deflated, host::BlockSource& file)
      : archiveFile(file), member(deflated), packedLeft(deflated.packedSize) {
    isal_inflate_init(&state);
    state.crc_flag = ISAL_GZIP_NO_HDR;  // raw deflate, its CRC-32 kept
    failure = archiveFile.moveTo(member.dataOffset);
  }

  // As libarchive ends a deflated member: damage, an end of the packed bytes before the end
  // of the deflate stream (or the stream's end before theirs), a size or a CRC-32 other
  // than the headers' are the member's failure.
  int readBlock(std::string_view& block) override {
    if (failure != 0) return failure;
    while (!finished) {
      if (state.avail_in == 0 && packedLeft > 0) {
        std::string_view packed;
        if (const int readFailure = archiveFile.readBlock(packed)) return readFailure;
        if (packed.empty()) return kDiskReadError;
        packed = packed.substr(
            0, static_cast<size_t>(std::min<std::uint64_t>(packed.size(), packedLeft)));
        packedLeft -= packed.size();
        // ISA-L only reads its input; its field is not const.
        state.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(packed.data()));
        state.avail_in = static_cast<std::uint32_t>(packed.size());
      }
      state.next_out = output.get();
      state.avail_out = kOutputSize;
      if (isal_inflate(&state) < 0) return kDiskReadError;
      const size_t made = kOutputSize - state.avail_out;
      if (state.block_state == ISAL_BLOCK_FINISH) {
        finished = true;
        const std::uint64_t unused =
            state.avail_in + static_cast<std::uint64_t>(state.read_in_length / 8) + packedLeft;
        if (unused != 0 || state.crc != member.crc || state.total_out != member.size) {
          return kDiskReadError;
        }
      } else if (made == 0 && state.avail_in == 0 && packedLeft == 0) {
        return kDiskReadError;  // the packed bytes end inside the deflate stream
      }
      if (made > 0) {
        block = std::string_view(reinterpret_cast<const char*>(output.get()), made);
        return 0;
      }
    }
    block = {};
    return 0;
  }
  std::optional<std::uint64_t> positionedSize() override { return std::nullopt; }
  int moveTo(std::uint64_t) override { return host::kAccessDenied; }
  // The member's CRC-32 and size are checked at its end: the rest is inflated.
  int readToEnd() override { return host::readBlocksToEnd(*this); }
  host::FileHandle file() const override { return archiveFile.file(); }
  int close() override { return 0; }  // the archive file is its owner's to close
};

}  // namespace

bool canInflateWithIsal() { return true; }

void inflateWithIsal(bool wantedNow) { wanted = wantedNow; }

bool isalInflationWanted() { return wanted; }

host::OpenSource startIsalInflation(const DeflatedMember& member, host::BlockSource& archiveFile) {
  return std::make_unique<IsalSource>(member, archiveFile);
}

}  // namespace archives
