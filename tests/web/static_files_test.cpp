/*
 * Checks path lookup and content types, both on the built-in files and on a small hand-made set. A
 * lookup gives a pointer to the entry, or null when no path matches.
 */
#include "web/static_files.h"

#include <gtest/gtest.h>

namespace wren::quarry::web {
namespace {

TEST(StaticFiles, BuiltInFilesHoldTheIndexPage) {
  const StaticFile* index = StaticFiles::builtIn().find("/");
  ASSERT_NE(index, nullptr);
  // Compares pointers, so both paths must lead to the same entry, not to two equal copies.
  EXPECT_EQ(index, StaticFiles::builtIn().find("/index.html"));
  EXPECT_NE(index->bytes.find("<html"), std::string_view::npos);
  EXPECT_EQ(index->contentType, "text/html; charset=utf-8");
}

TEST(StaticFiles, BuiltInFilesHoldEverySinglePage) {
  for (const char* page :
       {"/backtest/collection.html", "/backtest/create.html", "/backtest/run.html", "/backtest/detail.html",
        "/online/create.html", "/online/collection.html", "/online/detail.html", "/index.html"}) {
    const StaticFile* file = StaticFiles::builtIn().find(page);
    ASSERT_NE(file, nullptr) << page;
    EXPECT_EQ(file->contentType, "text/html; charset=utf-8") << page;
  }
}

TEST(StaticFiles, FindsExactPathsOnly) {
  const unsigned char bytes[] = "body{}";
  // The array has 7 bytes with its terminating zero; passing 6 keeps that zero out of the served
  // bytes.
  const StaticFiles files({{"/css/app.css", bytes, 6}});
  ASSERT_NE(files.find("/css/app.css"), nullptr);
  EXPECT_EQ(files.find("/css/app.css")->bytes, "body{}");
  // Nothing is normalised: a trailing slash, other case, dot segments or a missing leading slash
  // each miss.
  for (const char* other : {"/css/app.css/", "/CSS/app.css", "/css/../css/app.css", "/css/app", "css/app.css", "/"}) {
    EXPECT_EQ(files.find(other), nullptr) << other;
  }
}

TEST(StaticFiles, ContentTypesFollowTheExtension) {
  EXPECT_EQ(contentTypeOf("/a/b.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(contentTypeOf("/a/b.css"), "text/css; charset=utf-8");
  EXPECT_EQ(contentTypeOf("/favicon.ico"), "image/x-icon");
  // The dot sits in a folder name, so it must not count as the start of an extension.
  EXPECT_EQ(contentTypeOf("/a.b/README"), "application/octet-stream");
}

}  // namespace
}  // namespace wren::quarry::web
