#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "brevault_port/ccr_sqlite/ccr_sqlite.h"
#include "brevault_port/ledger/command_line.h"
#include "brevault_port/ledger/ledger.h"
#include "brevault_port/sqlite/database.h"
#include "sqlite_test_support.h"

namespace ledger = brevault_port::ledger;

namespace {

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

std::string masked(const std::string& command) {
  const std::vector<std::string> words = split(command);
  return ledger::join_words(ledger::mask_secrets(words));
}

struct MaskCase {
  std::string command;
  std::string expected;
};

class MaskSecrets : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskSecrets, HidesEverySecretAndKeepsTheRest) {
  EXPECT_EQ(masked(GetParam().command), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, MaskSecrets,
    ::testing::Values(
        // Option and variable names that name a secret.
        MaskCase{"deploy --token=abc --region=eu", "deploy --token=*** --region=eu"},
        MaskCase{"deploy --api-key abc --dry-run", "deploy --api-key *** --dry-run"},
        MaskCase{"openssl enc -pass pass:abc -in f", "openssl enc -pass *** -in f"},
        MaskCase{"PASSWORD=x make", "PASSWORD=*** make"},
        MaskCase{"AWS_SECRET_ACCESS_KEY=x GITHUB_TOKEN=y PGPASSWORD=z HOME=/h cmd",
                 "AWS_SECRET_ACCESS_KEY=*** GITHUB_TOKEN=*** PGPASSWORD=*** HOME=/h cmd"},
        MaskCase{"git -c user.password=x push", "git -c user.password=*** push"},
        // A secret-named flag followed by another option is a flag.
        MaskCase{"docker login --password-stdin --username me", "docker login --password-stdin --username me"},
        // Options through which well-known tools take a secret.
        MaskCase{"mysql -u root -p secret db", "mysql -u root -p *** db"},
        MaskCase{"mysql -u root -psecret db", "mysql -u root -p*** db"},
        MaskCase{"sshpass -p secret ssh host", "sshpass -p *** ssh host"},
        MaskCase{"docker login -u me -p secret registry", "docker login -u me -p *** registry"},
        MaskCase{"redis-cli -a secret ping", "redis-cli -a *** ping"},
        MaskCase{"curl -u me:secret https://h/x", "curl -u me:*** https://h/x"},
        MaskCase{"curl -u me https://h/x", "curl -u me https://h/x"},
        MaskCase{"smbclient -U me%secret //h/s", "smbclient -U me%*** //h/s"},
        // -p of other tools is left alone.
        MaskCase{"docker run -p 8080:80 img", "docker run -p 8080:80 img"},
        MaskCase{"git log -p -5", "git log -p -5"},
        // URLs, headers and token shapes.
        MaskCase{"git clone https://me:secret@github.com/o/r.git", "git clone https://me:***@github.com/o/r.git"},
        MaskCase{"curl https://h/api?user=me&api_key=abc#top", "curl 'https://h/api?user=me&api_key=***#top'"},
        MaskCase{"curl -H Authorization:Bearer_abc https://h", "curl -H 'Authorization: ***' https://h"},
        MaskCase{"gh auth ghp_0123456789abcdefghijABCDEFGHIJ012345",
                 "gh auth ***"},
        MaskCase{"git clone https://ghp_0123456789abcdefghijABCDEFGHIJ012345@github.com/o/r",
                 "git clone https://***@github.com/o/r"},
        MaskCase{"aws --profile x AKIAIOSFODNN7EXAMPLE", "aws --profile x ***"},
        // Ordinary commands come through unchanged.
        MaskCase{"python -m pytest -x tests/ -k name", "python -m pytest -x tests/ -k name"},
        MaskCase{"git log --author=alice --oneline", "git log --author=alice --oneline"},
        MaskCase{"grep -rn TODO .", "grep -rn TODO ."}));

TEST(MaskSecrets, HostileWordsNeitherThrowNorLeak) {
  const std::string huge_token = "ghp_" + std::string(1 << 20, 'a');
  const std::vector<std::string> words = {
      "", "=", "-", "--", "--=", "-=x", "://", "a://@", "https://:@", "x://h?&&=&#", "?token=", "Authorization:",
      ":x", std::string("nul\0--token=\0x", 14), std::string(1 << 20, '='), huge_token, "-p", "mysql", "-p"};
  const std::vector<std::string> masked = ledger::mask_secrets(words);
  ASSERT_EQ(masked.size(), words.size());
  EXPECT_EQ(masked[15], "***");
  EXPECT_EQ(masked[16], "-p");  // before the tool is named: an ordinary option
  EXPECT_EQ(masked[18], "-p");  // the tool's secret option with nothing after it
  EXPECT_NO_THROW(ledger::join_words(masked));
  EXPECT_NO_THROW(ledger::command_name(words));
}

TEST(MaskSecrets, MaskingAMaskedCommandChangesNothing) {
  // The first word names curl only before masking ("pw:" reads as a secret
  // header), so the option after it must be read the same way both times.
  const std::vector<std::string> words = {"pw:/curl", "-ukey", ""};
  const std::vector<std::string> masked = ledger::mask_secrets(words);
  EXPECT_EQ(masked[0], "pw: ***");
  EXPECT_EQ(ledger::mask_secrets(masked), masked);
}

TEST(JoinWords, QuotesWordsAShellWouldSplit) {
  const std::vector<std::string> words = {"echo", "two words", "it's", "", "plain-word"};
  EXPECT_EQ(ledger::join_words(words), "echo 'two words' 'it'\\''s' '' plain-word");
}

struct NameCase {
  std::string command;
  std::string expected;
};

class CommandName : public ::testing::TestWithParam<NameCase> {};

TEST_P(CommandName, GroupsByProgramAndSubcommand) {
  const std::vector<std::string> words = split(GetParam().command);
  EXPECT_EQ(ledger::command_name(words), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandName,
                         ::testing::Values(NameCase{"git log -p -5", "git log"},
                                           NameCase{"/usr/bin/git --no-pager diff", "git"},
                                           NameCase{"cargo test --release", "cargo test"},
                                           NameCase{"python3 -m pytest -q", "python3 -m pytest"},
                                           NameCase{"PASSWORD=x sudo -E nice -n 5 make all", "make all"},
                                           NameCase{"timeout 10 pytest", "pytest"},
                                           NameCase{"grep -rn TODO .", "grep"},
                                           NameCase{"git ./path", "git"},
                                           NameCase{"", ""}));

std::shared_ptr<brevault_port::sqlite::Database> open_database(const std::string& path) {
  return std::make_shared<brevault_port::sqlite::Database>(path);
}

TEST(RunLedger, TotalsAddUpTheRunsOfEachCommand) {
  const brevault_port::testing::ScratchFolder folder;
  {
    ledger::RunLedger ledger(open_database(folder.file("store.db")));
    ledger.record({.command_words = {"pytest", "-q"}, .started_at_ms = 100, .exit_status = 1, .bytes_in = 4000,
                   .bytes_out = 400, .tokens_in = 1000, .tokens_out = 100});
    ledger.record({.command_words = {"pytest"}, .started_at_ms = 200, .exit_status = 0, .bytes_in = 800,
                   .bytes_out = 800, .tokens_in = 200, .tokens_out = 200});
    ledger.record({.command_words = {"git", "log", "-p"}, .started_at_ms = 300, .bytes_in = 40, .bytes_out = 40,
                   .tokens_in = 10, .tokens_out = 10});
  }
  ledger::RunLedger ledger(open_database(folder.file("store.db")));
  const std::vector<ledger::CommandTotals> all = ledger.totals_since(0);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].command, "pytest");  // most tokens saved first
  EXPECT_EQ(all[0].runs, 2);
  EXPECT_EQ(all[0].failed_runs, 1);
  EXPECT_EQ(all[0].bytes_in, 4800);
  EXPECT_EQ(all[0].tokens_out, 300);
  EXPECT_EQ(all[1].command, "git log");

  const std::vector<ledger::CommandTotals> recent = ledger.totals_since(150);
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0].runs + recent[1].runs, 2);
}

TEST(RunLedger, StoresOnlyTheMaskedCommand) {
  const brevault_port::testing::ScratchFolder folder;
  const std::string path = folder.file("store.db");
  ledger::RunLedger(open_database(path)).record({.command_words = {"deploy", "--token=hunter2"}});
  std::string bytes;
  for (const char* suffix : {"", "-wal"}) {
    std::ifstream file(path + suffix, std::ios::binary);
    bytes.append((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }
  EXPECT_EQ(bytes.find("hunter2"), std::string::npos);
  EXPECT_NE(bytes.find("--token=***"), std::string::npos);
}

TEST(RunLedger, SharesTheFileWithTheContentStore) {
  const brevault_port::testing::ScratchFolder folder;
  const auto database = open_database(folder.file("store.db"));
  brevault_port::ccr_sqlite::SqliteCcrStore store(database, {});
  ledger::RunLedger ledger(database);
  store.put("0123456789ab", "full output");
  ledger.record({.command_words = {"make"}, .bytes_in = 11});
  EXPECT_EQ(store.get("0123456789ab"), "full output");
  EXPECT_EQ(ledger.totals_since(0).at(0).bytes_in, 11);
}

}  // namespace
