// The real engine ends without a reply on a request that breaks the protocol,
// and answers the same request once it is well-formed.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "engine_harness.h"
#include "pdf_builder.h"

namespace kavro::test {
namespace {

int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status); }

TEST(EngineRequestDecoding, BrokenRequestEndsTheEngineWithoutReply) {
  const std::string deep = std::string(124, '[') + std::string(124, ']');  // 128 levels in all
  const std::string cases[] = {
      R"({"Open":{"path":"x","path":"y"}})",
      R"({"Render":{"index":65536,"width":100}})",
      R"({"Render":{"index":1.0,"width":100}})",
      R"({"Open":["x"]})",
      R"({"Save":{"out":"o","add":[{"k":"hl","page":0,"x":0,"y":0,"w":0,"h":0,"z":)" + deep +
          R"(}],"remove":[],"fields":[],"images":[],"texts":[]}})",
      R"("Info" "Info")",
  };
  for (const auto& body : cases) {
    EngineProcess engine;
    // The input stays open: the engine must end on the request itself.
    ASSERT_TRUE(engine.send(body)) << body;
    EXPECT_FALSE(engine.read_reply(10000).has_value()) << body;
    EXPECT_EQ(exit_code(engine.wait_exit()), 0) << body;
  }
}

TEST(EngineRequestDecoding, WellFormedRequestsGetTheirReplies) {
  const std::string dir = make_temp_dir();
  const std::string path = dir + "/one.pdf";
  write_file(path, simple_pdf({PageSpec{}}));
  EngineProcess engine;
  // The array form, a skipped member of any depth, and whitespace around the value.
  const std::string deep = std::string(1000, '[') + std::string(1000, ']');
  EXPECT_EQ(engine.request("\n{\"Open\":[" + json_quote(path) + ",null]}  "),
            "{\"Opened\":{\"pages\":[[612,792]],\"locked\":false,\"signatures\":false}}");
  EXPECT_EQ(engine.request(R"({"Text":{"skipped":)" + deep + R"(,"index":0}})"), "{\"Text\":\"\"}");
  EXPECT_EQ(engine.request(R"({"Close":null})"), "\"Done\"");
  EXPECT_EQ(engine.request(R"({"Render":{"width":-1,"index":65535}})"), "{\"Err\":\"no_such_doc\"}");
  engine.close_input();
  EXPECT_EQ(exit_code(engine.wait_exit()), 0);
}

}  // namespace
}  // namespace kavro::test
