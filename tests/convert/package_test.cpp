// OOXML packages as hostile input: name matching, caps checked before
// reading, decompression stopped at the cap whatever the directory claims,
// CRC, entry counts, the shared byte budget, and relationship handling.
#include "convert/ooxml/package.h"

#include <gtest/gtest.h>

#include <fstream>

#include "convert/common/budget.h"
#include "engine_harness.h"
#include "zip_files.h"

namespace kavro::convert {
namespace {

using test::kZipCompressedSize;
using test::kZipCrc;
using test::kZipSize;
using test::make_zip;
using test::patch_central;
using Entries = test::ZipEntries;

class Package : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so this initializer runs once per test and
  // every archive a test writes goes under its own `dir_`.
  std::string dir_ = test::make_temp_dir();
};

TEST_F(Package, FindsEntriesByExactThenLooseName) {
  // Two of the names differ only in case, and "a/b.xml" is stored first; the lookups below depend
  // on that order.
  const std::string path =
      make_zip(dir_, "names.docx", {{"Word\\Document.XML", "loose"}, {"a/b.xml", "exact"}, {"A/B.xml", "upper"}});
  auto package = open_package(path);
  ASSERT_TRUE(package);
  EXPECT_EQ(read_zip_entry(*package, "word/document.xml", 100).value_or("-"), "loose");
  // "a/b.xml" comes earlier and would match loosely, so getting "upper" shows that an exact name
  // wins over archive order.
  EXPECT_EQ(read_zip_entry(*package, "A/B.xml", 100).value_or("-"), "upper");
  // Neither stored name equals "a/B.XML", so the first loose match in archive order is taken.
  EXPECT_EQ(read_zip_entry(*package, "a/B.XML", 100).value_or("-"), "exact");
  EXPECT_FALSE(read_zip_entry(*package, "missing.xml", 100));
  // Listed names keep their case and order, but backslashes become slashes.
  EXPECT_EQ(archive_names(*package), (std::vector<std::string>{"Word/Document.XML", "a/b.xml", "A/B.xml"}));
}

TEST_F(Package, CapsAndBudgetRefuseBeforeReading) {
  const std::string data(1000, 'x');
  const std::string path = make_zip(dir_, "caps.xlsx", {{"d.bin", data}});
  auto package = open_package(path);
  ASSERT_TRUE(package);
  EXPECT_TRUE(read_zip_entry(*package, "d.bin", 1000));
  // The cap is inclusive: 1000 bytes pass a cap of 1000 and fail one of 999. The refused read
  // costs nothing, so only 1000 bytes are missing from the budget below.
  EXPECT_FALSE(read_zip_entry(*package, "d.bin", 999));
  const std::uint64_t left = convert_budget().remaining_zip_bytes;
  EXPECT_EQ(left, kPackageBytes - 1000);
  // One byte less than the entry needs. With a cap of 1'000'000, only the budget can refuse the
  // next read.
  convert_budget().remaining_zip_bytes = 999;
  EXPECT_FALSE(read_zip_entry(*package, "d.bin", 1'000'000));
  EXPECT_EQ(convert_budget().remaining_zip_bytes, 999u);
  EXPECT_EQ(fetch_zip_entry(*package, "d.bin", 1'000'000).error(), EntryMiss::over_budget);
  // Cap and budget are both 999 here, too small for 1000 bytes; the cap is the reason reported.
  EXPECT_EQ(fetch_zip_entry(*package, "d.bin", 999).error(), EntryMiss::over_limit);
  // Opening a package arms the full budget again.
  ASSERT_TRUE(open_package(path));
  EXPECT_EQ(convert_budget().remaining_zip_bytes, kPackageBytes);
}

TEST_F(Package, HostileEntriesGiveNoneAndSayWhy) {
  // 64 MiB of zeros deflates to about 64 KiB: a bomb whose size the directory
  // then understates.
  const std::string zeros(64u << 20, '\0');
  const std::string bomb = make_zip(dir_, "bomb.docx", {{"bomb.xml", zeros}});
  {
    auto package = open_package(bomb);
    ASSERT_TRUE(package);
    EXPECT_FALSE(read_part_text(*package, "bomb.xml"));  // declared 64 MiB > 50 MiB cap
    EXPECT_EQ(fetch_part_text(*package, "bomb.xml").error(), EntryMiss::over_limit);
  }
  // With 100 declared, the entry passes a check of the declared size against the cap of 1000, so
  // only counting the bytes that come out can stop it.
  patch_central(bomb, kZipSize, 100);
  {
    auto package = open_package(bomb);
    ASSERT_TRUE(package);
    EXPECT_EQ(fetch_zip_entry(*package, "bomb.xml", 1000).error(), EntryMiss::over_limit);  // stopped at the cap + 1
    // Opening armed the full budget, and the abandoned read took nothing from it.
    EXPECT_EQ(convert_budget().remaining_zip_bytes, kPackageBytes);
  }
  // A huge declared size is refused before a byte is read.
  const std::string huge = make_zip(dir_, "huge.docx", {{"h.xml", "<a/>"}});
  patch_central(huge, kZipSize, 0xFFFFFFF0u);
  {
    auto package = open_package(huge);
    ASSERT_TRUE(package);
    EXPECT_EQ(fetch_part_text(*package, "h.xml").error(), EntryMiss::over_limit);
    EXPECT_EQ(fetch_part_text(*package, "missing.xml").error(), EntryMiss::absent);
  }
  // The checksum must be compared on both paths, stored and deflated. Each pass rewrites the same
  // file, after the previous pass's package has gone out of scope.
  for (const bool store : {true, false}) {
    const std::string crc = make_zip(dir_, "crc.docx", {{"c.xml", "<a>content</a>"}}, store);
    patch_central(crc, kZipCrc, 0x12345678u);
    auto package = open_package(crc);
    ASSERT_TRUE(package);
    EXPECT_EQ(fetch_part_text(*package, "c.xml").error(), EntryMiss::crc) << "stored " << store;
  }
  // A stored entry claiming 50 MiB in a file of a few hundred bytes: the read
  // ends at the file's end, having held no more than what was there.
  const std::string claims = make_zip(dir_, "claims.docx", {{"s.xml", "<a>stored</a>"}}, true);
  // Both sizes are patched so that they agree, as they do for a stored entry. 50 MiB equals the
  // cap for parts, so the claim is let through and the read itself has to fail.
  patch_central(claims, kZipCompressedSize, 50u << 20);
  patch_central(claims, kZipSize, 50u << 20);
  {
    auto package = open_package(claims);
    ASSERT_TRUE(package);
    EXPECT_EQ(fetch_part_text(*package, "s.xml").error(), EntryMiss::damaged);
  }
  // What is really stored is read whole, piece after piece.
  std::string stored;
  // The running numbers make the content differ along its length, so a piece lost, repeated or out
  // of order would break the comparison.
  for (int i = 0; stored.size() < 300'000; ++i) stored += std::to_string(i) + ' ';
  auto package = open_package(make_zip(dir_, "stored.docx", {{"s.xml", stored}}, true));
  ASSERT_TRUE(package);
  EXPECT_EQ(read_part_text(*package, "s.xml").value_or(""), stored);
}

TEST_F(Package, OpeningErrors) {
  EXPECT_EQ(open_package(dir_ + "/missing.docx").error().code, ipc::ErrorCode::io);
  test::write_file(dir_ + "/text.docx", "not a zip at all");
  EXPECT_EQ(open_package(dir_ + "/text.docx").error().code, ipc::ErrorCode::corrupted);
  Entries many;
  for (int i = 0; i < 5001; ++i) many.emplace_back("e" + std::to_string(i), "");
  const auto too_many = open_package(make_zip(dir_, "many.docx", many));
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error(), ipc::EngineError::too_large("archive"));
  // Dropping one of the 5001 entries leaves 5000, the largest count accepted.
  many.pop_back();
  EXPECT_TRUE(open_package(make_zip(dir_, "enough.docx", many)));
  {
    std::ofstream big(dir_ + "/big.docx", std::ios::binary);
    // Seeking past 200 MiB and writing one byte makes the file 209,715,202 bytes long. The inner
    // scope closes the stream, so the byte is written out before the package is opened.
    big.seekp((200 << 20) + 1);
    big.put('\0');
  }
  EXPECT_EQ(open_package(dir_ + "/big.docx").error(), ipc::EngineError::too_large("fichier"));
}

TEST_F(Package, RelationshipsAndTargets) {
  const std::string rels =
      "<Relationships><Relationship Id=\"r1\" Target=\"styles.xml\"/>"
      "<Relationship Id=\"r2\" Target=\"a&amp;b.xml\"/><Relationship Id=\"r2\" Target=\"second.xml\"/>"
      "<Relationship Id=\"r3\"/><Relationship Id=\"r4\" Target=\"stylesWithEffects.xml\"/></Relationships>";
  const std::string path =
      make_zip(dir_, "rels.docx", {{"word/_rels/document.xml.rels", rels}, {"word/Numbering.xml", ""}});
  auto package = open_package(path);
  ASSERT_TRUE(package);
  const Relationships map = read_relationships(*package, "word/_rels/document.xml.rels");
  // The later "r2" replaces the earlier one, and "r3", having no Target, is left out.
  EXPECT_EQ(map, (Relationships{{"r1", "styles.xml"}, {"r2", "second.xml"}, {"r4", "stylesWithEffects.xml"}}));
  EXPECT_TRUE(read_relationships(*package, "none.rels").empty());
  EXPECT_EQ(read_relationships(*package, "word/_rels/document.xml.rels").size(), 3u);

  PartFinder finder{map, "word", archive_names(*package)};
  // The archive holds no styles part, so this answer comes from the relationship "r1" joined to
  // the base folder; a found name does not prove that the entry exists.
  EXPECT_EQ(find_part_by_suffix(finder, "styles.xml").value_or("-"), "word/styles.xml");
  // No relationship names this part, so it is found among the archive names, where it is
  // "word/Numbering.xml"; the result is in lower case, which the loose lookup still matches.
  EXPECT_EQ(find_part_by_suffix(finder, "numbering.xml").value_or("-"), "word/numbering.xml");
  EXPECT_FALSE(find_part_by_suffix(finder, "theme1.xml"));

  const std::pair<const char*, const char*> targets[] = {{"media/image1.png", "word/media/image1.png"},
                                                         {"../customXml/item1.xml", "customXml/item1.xml"},
                                                         {"./theme//theme1.xml", "word/theme/theme1.xml"},
                                                         {"../../x.xml", "x.xml"},
                                                         {"/word/styles.xml", "word/styles.xml"}};
  // A leading slash starts at the package root instead of the base folder, and a ".." with no
  // folder left to remove is dropped: from "word", "../../x.xml" gives "x.xml".
  for (const auto& [target, expected] : targets) EXPECT_EQ(resolve_part_target("word", target), expected) << target;
  EXPECT_EQ(resolve_part_target("", "word/document.xml"), "word/document.xml");
}

}  // namespace
}  // namespace kavro::convert
