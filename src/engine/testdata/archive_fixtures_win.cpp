/*
 * Embeds test files in the program's read-only data and finds their bytes by name. The macro, used
 * once for each file, has the assembler copy the file in between a start and an end symbol and
 * declares both to C++; Fixture then pairs a name with the view between its two symbols. A new
 * fixture therefore needs both a macro line and a table row. The views point straight into the
 * loaded program, so nothing is read from disk, and nobody has to free them.
 */
#include "testdata/archive_fixtures.h"

#include <utility>

// Each archive's bytes between two symbols, placed by the assembler.
#define VELMORA_FIXTURE(symbol, file)                                                 \
  __asm__(".section .rdata,\"dr\"\n.balign 16\n" #symbol ":\n.incbin \"" \
          VELMORA_FIXTURE_DIR "/" file "\"\n" #symbol "_end:\n.text\n");   \
  extern "C" const char symbol[], symbol##_end[];

// The adjacent string literals join into one path, so VELMORA_FIXTURE_DIR must be a string
// literal, and the file must exist when this source is assembled. The start is aligned to 16
// bytes, while the end symbol follows the last byte without padding, which keeps the computed
// length exact. extern "C" keeps the C++ names unmangled so that they match the assembler's
// labels, and the closing .text puts the assembler back in the code section for what follows.
VELMORA_FIXTURE(fixture_inner_link, "inner-link.7z")
VELMORA_FIXTURE(fixture_tree_copy, "tree-copy.7z")
VELMORA_FIXTURE(fixture_tree_lzma, "tree-lzma.7z")
VELMORA_FIXTURE(fixture_tree_lzma2, "tree-lzma2.7z")
VELMORA_FIXTURE(fixture_tree_ppmd, "tree-ppmd.7z")
VELMORA_FIXTURE(fixture_tree_bcj, "tree-bcj.7z")
VELMORA_FIXTURE(fixture_tree_bcj2, "tree-bcj2.7z")
VELMORA_FIXTURE(fixture_setup_0, "setup-0.7z")
VELMORA_FIXTURE(fixture_setup_1603, "setup-1603.7z")
VELMORA_FIXTURE(fixture_setup_3221226505, "setup-3221226505.7z")
VELMORA_FIXTURE(fixture_bad_dotdot, "bad-dotdot.7z")
VELMORA_FIXTURE(fixture_bad_absolute, "bad-absolute.7z")
VELMORA_FIXTURE(fixture_bad_link_climbs, "bad-link-climbs.7z")
VELMORA_FIXTURE(fixture_bad_link_absolute, "bad-link-absolute.7z")
VELMORA_FIXTURE(fixture_bad_link_chain, "bad-link-chain.7z")
VELMORA_FIXTURE(fixture_bad_through_link, "bad-through-link.7z")
VELMORA_FIXTURE(fixture_bad_backslash, "bad-backslash.7z")
VELMORA_FIXTURE(fixture_damaged, "damaged.7z")
VELMORA_FIXTURE(fixture_text, "text.7z")
VELMORA_FIXTURE(fixture_big_copy, "big-copy.7z")
VELMORA_FIXTURE(fixture_big_lzma, "big-lzma.7z")
VELMORA_FIXTURE(fixture_big_lzma2, "big-lzma2.7z")
VELMORA_FIXTURE(fixture_big_bcj_lzma2, "big-bcj-lzma2.7z")
VELMORA_FIXTURE(fixture_big_bcj_copy, "big-bcj-copy.7z")
VELMORA_FIXTURE(fixture_many_small, "many-small.7z")
VELMORA_FIXTURE(fixture_damaged_mid_block, "damaged-mid-block.7z")
VELMORA_FIXTURE(fixture_recording_setup, "recording-setup.exe")

namespace velmora::engine::testing {

// The name must match a table row exactly, without folder or extension: "setup-1603" is found,
// "setup-1603.7z" is not.
std::string_view Fixture(std::string_view name) {
  // Built on the first call and kept for later ones. Each length is the distance between the two
  // symbols, because the bytes may contain zeros and have no terminator. That distance is signed,
  // and the cast is needed because braces do not allow it to narrow to size_t.
  static const std::pair<std::string_view, std::string_view> kAll[] = {
      {"inner-link", {fixture_inner_link, static_cast<size_t>(fixture_inner_link_end - fixture_inner_link)}},
      {"tree-copy", {fixture_tree_copy, static_cast<size_t>(fixture_tree_copy_end - fixture_tree_copy)}},
      {"tree-lzma", {fixture_tree_lzma, static_cast<size_t>(fixture_tree_lzma_end - fixture_tree_lzma)}},
      {"tree-lzma2", {fixture_tree_lzma2, static_cast<size_t>(fixture_tree_lzma2_end - fixture_tree_lzma2)}},
      {"tree-ppmd", {fixture_tree_ppmd, static_cast<size_t>(fixture_tree_ppmd_end - fixture_tree_ppmd)}},
      {"tree-bcj", {fixture_tree_bcj, static_cast<size_t>(fixture_tree_bcj_end - fixture_tree_bcj)}},
      {"tree-bcj2", {fixture_tree_bcj2, static_cast<size_t>(fixture_tree_bcj2_end - fixture_tree_bcj2)}},
      {"setup-0", {fixture_setup_0, static_cast<size_t>(fixture_setup_0_end - fixture_setup_0)}},
      {"setup-1603", {fixture_setup_1603, static_cast<size_t>(fixture_setup_1603_end - fixture_setup_1603)}},
      {"setup-3221226505", {fixture_setup_3221226505, static_cast<size_t>(fixture_setup_3221226505_end - fixture_setup_3221226505)}},
      {"bad-dotdot", {fixture_bad_dotdot, static_cast<size_t>(fixture_bad_dotdot_end - fixture_bad_dotdot)}},
      {"bad-absolute", {fixture_bad_absolute, static_cast<size_t>(fixture_bad_absolute_end - fixture_bad_absolute)}},
      {"bad-link-climbs", {fixture_bad_link_climbs, static_cast<size_t>(fixture_bad_link_climbs_end - fixture_bad_link_climbs)}},
      {"bad-link-absolute", {fixture_bad_link_absolute, static_cast<size_t>(fixture_bad_link_absolute_end - fixture_bad_link_absolute)}},
      {"bad-link-chain", {fixture_bad_link_chain, static_cast<size_t>(fixture_bad_link_chain_end - fixture_bad_link_chain)}},
      {"bad-through-link", {fixture_bad_through_link, static_cast<size_t>(fixture_bad_through_link_end - fixture_bad_through_link)}},
      {"bad-backslash", {fixture_bad_backslash, static_cast<size_t>(fixture_bad_backslash_end - fixture_bad_backslash)}},
      {"damaged", {fixture_damaged, static_cast<size_t>(fixture_damaged_end - fixture_damaged)}},
      {"text", {fixture_text, static_cast<size_t>(fixture_text_end - fixture_text)}},
      {"big-copy", {fixture_big_copy, static_cast<size_t>(fixture_big_copy_end - fixture_big_copy)}},
      {"big-lzma", {fixture_big_lzma, static_cast<size_t>(fixture_big_lzma_end - fixture_big_lzma)}},
      {"big-lzma2", {fixture_big_lzma2, static_cast<size_t>(fixture_big_lzma2_end - fixture_big_lzma2)}},
      {"big-bcj-lzma2", {fixture_big_bcj_lzma2, static_cast<size_t>(fixture_big_bcj_lzma2_end - fixture_big_bcj_lzma2)}},
      {"big-bcj-copy", {fixture_big_bcj_copy, static_cast<size_t>(fixture_big_bcj_copy_end - fixture_big_bcj_copy)}},
      {"many-small", {fixture_many_small, static_cast<size_t>(fixture_many_small_end - fixture_many_small)}},
      {"damaged-mid-block", {fixture_damaged_mid_block, static_cast<size_t>(fixture_damaged_mid_block_end - fixture_damaged_mid_block)}},
      {"recording-setup", {fixture_recording_setup, static_cast<size_t>(fixture_recording_setup_end - fixture_recording_setup)}},
  };
  // A plain search from the top; the first row with the name wins, so a duplicate further down
  // would never be reached.
  for (const auto& [known, bytes] : kAll) {
    if (known == name) return bytes;
  }
  // data() is null here and the size is 0, so a caller can tell a mistyped name by checking
  // empty() before it uses the bytes.
  return {};
}

}  // namespace velmora::engine::testing
