/*
 * Holds the OpenAPI document built into the program against its own structure, the routes and
 * parameters the server really handles, and the JSON that the records write. SchemaCheck walks a
 * written value and its schema side by side and collects the differences as text. The parameter
 * test starts a real server over stored sample records and leaves out one query parameter at a
 * time. A change to a route, a handler's parameters or a record's fields therefore needs a
 * matching change in the document.
 */
#include "web/api/api_description.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "util/errors.h"
#include "web/api_routes.h"
#include "web/db/back_test.h"
#include "web/db/back_test_collection.h"
#include "web/db/back_test_run.h"
#include "web/db/online.h"
#include "web/db/online_collection.h"
#include "web/dto/back_test_request.h"
#include "web/dto/back_test_result.h"
#include "web/dto/back_test_run_response.h"
#include "web/dto/online_request.h"
#include "web/dto/report_records.h"
#include "web/dto/responses.h"
#include "web/json/json.h"
#include "web/stored_back_tests.h"
#include "web/stored_online_runs.h"

namespace wren::quarry::web {
namespace {

using Doc = nlohmann::json;

const Doc& document() {
  static const Doc doc = Doc::parse(api::apiDescription());
  return doc;
}

// --- A structural check of JSON values against the document's schemas ------
// Enough of JSON Schema for what the document uses: type (one or a list),
// enum, oneOf, $ref, properties (every key written by a record must be
// described and every described key written), additionalProperties, items.
class SchemaCheck {
 public:
  // Keeps a reference into the given document, not a copy, so the document must outlive the
  // checker; the static in document() does.
  explicit SchemaCheck(const Doc& doc) : schemas_(doc.at("components").at("schemas")) {}

  // Keys a record writes that its schema leaves out on purpose.
  void allowUndescribed(const std::string& schema, std::set<std::string> keys) {
    undescribed_[schema] = std::move(keys);
  }

  // Starts a fresh list on each call, so one checker serves many values. The schema's name is both
  // the start of the reported paths and the record whose allowances hold; an unknown name throws
  // from at().
  std::vector<std::string> problems(const std::string& schemaName, const Doc& value) {
    problems_.clear();
    check(schemas_.at(schemaName), value, schemaName, schemaName);
    return problems_;
  }

 private:
  // A whole number fits both "integer" and "number"; 1.5 fits only "number". An unknown type name
  // fits nothing, so a misspelt type in the document shows up as a problem.
  static bool hasType(const std::string& type, const Doc& v) {
    if (type == "integer") return v.is_number_integer();
    if (type == "number") return v.is_number();
    if (type == "string") return v.is_string();
    if (type == "boolean") return v.is_boolean();
    if (type == "array") return v.is_array();
    if (type == "object") return v.is_object();
    if (type == "null") return v.is_null();
    return false;
  }

  // Tries a schema without leaving a trace: the problems found so far are set aside, the trial
  // runs on an empty list, and the old list comes back. The path is empty because the trial's
  // texts are thrown away.
  bool fits(const Doc& schema, const Doc& v, const std::string& record) {
    const auto saved = problems_;
    problems_.clear();
    check(schema, v, "", record);
    const bool ok = problems_.empty();
    problems_ = saved;
    return ok;
  }

  // Adds a problem for each mismatch and goes on where it can, so one run can show several. path
  // says where in the value it stands; record is the name of the nearest schema reached by $ref,
  // which selects the keys that may go undescribed.
  void check(const Doc& schema, const Doc& v, const std::string& path, const std::string& record) {
    if (schema.contains("$ref")) {
      const std::string ref = schema["$ref"];
      const std::string prefix = "#/components/schemas/";
      if (!ref.starts_with(prefix) || !schemas_.contains(ref.substr(prefix.size()))) {
        problems_.push_back(path + ": unresolved " + ref);
        return;
      }
      const std::string name = ref.substr(prefix.size());
      // The value's path stays while the record name changes, so allowances belong to the
      // referenced schema wherever it is nested. Keywords beside $ref are checked as well, since
      // this does not return.
      check(schemas_[name], v, path, name);
    }
    if (schema.contains("oneOf")) {
      int matching = 0;
      // Exactly one option must fit. With integer and number as options, 5 fits both and is
      // reported with a count of 2; a text fits neither and gives 0.
      for (const Doc& option : schema["oneOf"]) matching += fits(option, v, record) ? 1 : 0;
      if (matching != 1)
        problems_.push_back(path + ": " + v.dump() + " fits " + std::to_string(matching) + " of oneOf");
    }
    if (schema.contains("type")) {
      const Doc& type = schema["type"];
      bool any = false;
      // A single type is wrapped in a list so one loop serves both forms: ["number","null"] takes
      // 4.3 as well as null.
      for (const Doc& t : type.is_array() ? type : Doc::array({type})) any = any || hasType(t, v);
      if (!any) {
        problems_.push_back(path + ": " + v.dump() + " is not of type " + type.dump());
        // A value of the wrong kind is not checked further, so one mistake is not reported again
        // by the keywords below.
        return;
      }
    }
    if (schema.contains("enum")) {
      bool listed = false;
      for (const Doc& e : schema["enum"]) listed = listed || e == v;
      if (!listed) problems_.push_back(path + ": " + v.dump() + " is not in the enum");
    }
    if (v.is_object() && schema.contains("properties")) {
      const Doc& properties = schema["properties"];
      // Looking up a record without allowances adds an empty set. The recursion below may add
      // more, but a std::map keeps its elements in place, so this reference stays valid.
      const auto& allowed = undescribed_[record];
      for (const auto& [key, item] : v.items()) {
        if (properties.contains(key)) {
          check(properties[key], item, path + "." + key, record);
        } else if (!allowed.contains(key)) {
          problems_.push_back(path + "." + key + ": written but not described");
        }
      }
      // Every described key must be written, whether or not the schema calls it required: a record
      // has to write something for an unset field, such as null, and not leave the key out.
      for (const auto& [key, item] : properties.items()) {
        if (!v.contains(key)) problems_.push_back(path + "." + key + ": described but not written");
      }
    }
    if (v.is_object() && schema.contains("additionalProperties")) {
      for (const auto& [key, item] : v.items()) check(schema["additionalProperties"], item, path + "." + key, record);
    }
    if (v.is_array() && schema.contains("items")) {
      for (size_t i = 0; i < v.size(); ++i) check(schema["items"], v[i], path + "[" + std::to_string(i) + "]", record);
    }
  }

  const Doc& schemas_;
  std::map<std::string, std::set<std::string>> undescribed_;
  std::vector<std::string> problems_;
};

// Every "$ref" anywhere in `node`, with where it stands.
void collectRefs(const Doc& node, const std::string& at, std::vector<std::pair<std::string, std::string>>& out) {
  if (node.is_object()) {
    for (const auto& [key, item] : node.items()) {
      // Only a text counts as a reference, so a property that happens to be called "$ref" is just
      // walked like any other.
      if (key == "$ref" && item.is_string()) out.emplace_back(at, item.get<std::string>());
      collectRefs(item, at + "/" + key, out);
    }
  } else if (node.is_array()) {
    for (size_t i = 0; i < node.size(); ++i) collectRefs(node[i], at + "/" + std::to_string(i), out);
  }
}

// In lower case, as OpenAPI spells them. Other keys OpenAPI lets stand beside the methods, such as
// shared parameters, are not in the set, so using them fails the structure test.
const std::set<std::string> kMethods = {"get", "put", "post", "delete", "options", "head", "patch", "trace"};

TEST(ApiDescription, IsTheSourceFileBuiltIn) {
  // Binary mode keeps line ends as they are, since the comparison is byte for byte.
  // QUARRY_SOURCE_DIR must be a string literal for the path to join up with it.
  std::ifstream file(QUARRY_SOURCE_DIR "/src/web/api/openapi.json", std::ios::binary);
  ASSERT_TRUE(file) << "the document is missing from the source tree";
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(api::apiDescription(), text);
}

// ASSERT guards containers that the following lines step into, while EXPECT lets the walk go on,
// so one run can report several problems.
TEST(ApiDescription, IsAnOpenApi3Document) {
  const Doc& doc = document();
  ASSERT_TRUE(doc.is_object());
  ASSERT_TRUE(doc["openapi"].is_string());
  EXPECT_TRUE(std::regex_match(doc["openapi"].get<std::string>(), std::regex(R"(3\.\d+\.\d+)"))) << doc["openapi"];
  ASSERT_TRUE(doc["info"].is_object());
  EXPECT_FALSE(doc["info"].value("title", "").empty());
  EXPECT_FALSE(doc["info"].value("version", "").empty());
  ASSERT_TRUE(doc["paths"].is_object());
  ASSERT_FALSE(doc["paths"].empty());

  std::set<std::string> operationIds;
  for (const auto& [path, item] : doc["paths"].items()) {
    EXPECT_TRUE(path.starts_with("/")) << path;
    ASSERT_TRUE(item.is_object()) << path;
    for (const auto& [method, operation] : item.items()) {
      const std::string where = method + " " + path;
      ASSERT_TRUE(kMethods.contains(method)) << where;
      EXPECT_TRUE(operation["summary"].is_string()) << where;
      if (operation.contains("operationId")) {
        // insert reports false for an id already taken, so two operations cannot share one; an
        // operation without an id passes.
        EXPECT_TRUE(operationIds.insert(operation["operationId"].get<std::string>()).second) << where;
      }
      std::set<std::pair<std::string, std::string>> seen;
      for (const Doc& p : operation.value("parameters", Doc::array())) {
        EXPECT_TRUE(p["name"].is_string()) << where;
        EXPECT_TRUE(p["in"] == "query" || p["in"] == "header" || p["in"] == "path" || p["in"] == "cookie") << where;
        EXPECT_TRUE(p["schema"].is_object()) << where;
        // Name and place together must be unique: ident may appear once in the query and once in a
        // header, but not twice in the query.
        EXPECT_TRUE(seen.emplace(p.value("name", ""), p.value("in", "")).second) << where << " repeats a parameter";
      }
      if (operation.contains("requestBody")) {
        EXPECT_TRUE(operation["requestBody"]["content"].is_object()) << where;
      }
      ASSERT_TRUE(operation["responses"].is_object()) << where;
      EXPECT_FALSE(operation["responses"].empty()) << where;
      for (const auto& [code, response] : operation["responses"].items()) {
        // Passes default, 200 and ranges like 4XX; refuses 600 or 20.
        EXPECT_TRUE(code == "default" || std::regex_match(code, std::regex("[1-5](\\d\\d|XX)")))
            << where << " " << code;
        EXPECT_TRUE(response["description"].is_string()) << where << " " << code;
      }
    }
  }

  std::vector<std::pair<std::string, std::string>> refs;
  collectRefs(doc, "#", refs);
  // Without this, a collector that found nothing would let the loop below pass unnoticed.
  EXPECT_FALSE(refs.empty());
  const Doc& schemas = doc["components"]["schemas"];
  for (const auto& [at, ref] : refs) {
    const std::string prefix = "#/components/schemas/";
    EXPECT_TRUE(ref.starts_with(prefix) && schemas.contains(ref.substr(prefix.size()))) << at << " -> " << ref;
  }
}

// The routes as the server is built with them: every controller present.
std::vector<ApiRoute> realRoutes() {
  // The collaborators may be null because the caller reads only the route table and calls no
  // handler. The controllers are never deleted, so whatever the routes keep of them stays valid
  // until the program ends.
  static const controller::BackTestController* backTests = new controller::BackTestController(nullptr, nullptr);
  static const controller::OnlineController* online = new controller::OnlineController(nullptr, nullptr);
  static const controller::ExchangeController* exchange = new controller::ExchangeController(nullptr);
  return apiRoutes(Controllers{*backTests, *exchange, *online});
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// One expected route. query is compared as a list, so the order of the parameters in the document
// counts, not only their names.
struct RouteRow {
  std::string method;
  std::string path;
  std::string summary;
  std::vector<std::string> query;
};

// The route table as the users of the API know it.
const std::vector<RouteRow> kRouteTable = {
    {"POST", "/api/backtest", "Create a back test", {}},
    {"GET", "/api/backtest", "get backtest list", {"page", "pageSize"}},
    {"GET", "/api/backtestrun", "get backtest run list", {"ident", "sortBy", "page", "pageSize"}},
    {"GET", "/api/backtestrun/export", "Export BackTestRun to CSV", {"ident"}},
    {"GET", "/api/backtestresult", "get backtest result", {"ident", "position", "len"}},
    {"POST", "/api/online", "Create an online", {}},
    {"GET", "/api/online", "get online list", {"page", "pageSize"}},
    {"GET", "/api/getOnlineById", "get online by ident", {"ident"}},
    {"GET", "/api/coininfo", "get coin info list", {"exchange"}},
};

std::vector<std::string> queryNames(const Doc& operation) {
  std::vector<std::string> names;
  for (const Doc& p : operation.value("parameters", Doc::array())) {
    if (p["in"] == "query") names.push_back(p["name"]);
  }
  return names;
}

// Equal counts together with each route being found are what make the two sets the same: an extra
// entry in the document breaks the count, a missing one breaks the lookup. The fixed table then
// pins the summaries and query parameters.
TEST(ApiDescription, HasExactlyTheServedRoutesWithTheirHandlersAsOperationIds) {
  std::map<std::pair<std::string, std::string>, Doc> described;
  for (const auto& [path, item] : document()["paths"].items()) {
    for (const auto& [method, operation] : item.items()) described[{upper(method), path}] = operation;
  }
  const std::vector<ApiRoute> routes = realRoutes();
  ASSERT_EQ(routes.size(), kRouteTable.size());
  EXPECT_EQ(described.size(), routes.size());
  for (const ApiRoute& route : routes) {
    SCOPED_TRACE(route.method + " " + route.path);
    auto found = described.find({route.method, route.path});
    ASSERT_NE(found, described.end()) << "served but not described";
    const Doc& operation = found->second;
    // Takes what follows the last dot: a.b.list gives list. Without a dot, npos + 1 wraps to 0 and
    // the whole name is used.
    const std::string operationName = route.handler.substr(route.handler.rfind('.') + 1);
    ASSERT_FALSE(operationName.empty());
    if (route.path == "/api/backtestrun/export") {
      EXPECT_FALSE(operation.contains("operationId")) << "the export has no operation id";
    } else {
      EXPECT_EQ(operation.value("operationId", ""), operationName);
    }
  }
  for (const RouteRow& row : kRouteTable) {
    SCOPED_TRACE(row.method + " " + row.path);
    auto found = described.find({row.method, row.path});
    ASSERT_NE(found, described.end());
    EXPECT_EQ(found->second.value("summary", ""), row.summary);
    EXPECT_EQ(queryNames(found->second), row.query);
  }
  // The back-test form's one field, and the online JSON body.
  const Doc form = described[{"POST", "/api/backtest"}]["requestBody"]["content"];
  // Either encoding may carry the form, so both must describe the same single field, which holds
  // JSON inside the form.
  for (const char* type : {"multipart/form-data", "application/x-www-form-urlencoded"}) {
    SCOPED_TRACE(type);
    ASSERT_TRUE(form.contains(type));
    EXPECT_EQ(form[type]["schema"]["properties"].size(), 1u);
    EXPECT_EQ(form[type]["schema"]["properties"]["backTestRequest"]["$ref"], "#/components/schemas/BackTestRequest");
    EXPECT_EQ(form[type]["encoding"]["backTestRequest"]["contentType"], "application/json");
  }
  // The [] lookup on described would add an empty entry for a missing key; the table loop above
  // has already made sure that this route exists.
  const Doc onlineBody = described[{"POST", "/api/online"}]["requestBody"]["content"];
  EXPECT_EQ(onlineBody["application/json"]["schema"]["$ref"], "#/components/schemas/OnlineRequest");
}

dto::OnlineRequest onlineRequest() {
  auto request = json::readRecord<dto::OnlineRequest>(
      R"({"botName":"rsi","preFetchBar":100,"initBalance":1000,"makerFee":0.0002,"takerFee":0.0004,)"
      R"("indicatorParam":{"rsi":"14"},"otherIntervals":["4h"],"btcDomIntervals":["5m"]})");
  return request;
}

// --- The parameters the handlers really read --------------------------------

class QuietSubmissions final : public controller::BackTestSubmitter, public controller::OnlineSubmitter {
 public:
  // Fixed answers stand in for starting a back test or an online run, so a well-formed submission
  // can get its 200 without any work being done.
  std::string consume(const dto::BackTestRequest&) override { return "ident"; }
  dto::OnlineCreateResponse consumeOnlineRequest(const dto::OnlineRequest&) override { return {}; }
};

// A value each query parameter accepts: the stored records are named "x".
std::string sampleValue(const Doc& parameter) {
  const std::string name = parameter["name"];
  // The pattern is tried first, so a parameter with one gets a number whatever its name. A new
  // parameter with rules of its own needs a branch here, or the request with everything given may
  // not reach 200.
  if (parameter["schema"].contains("pattern")) return "1";
  if (name == "sortBy") return "profit-";
  if (name == "exchange") return "local";
  return "x";
}

// Asks each GET path once with every parameter for a baseline, then once more per parameter with
// that one left out. The second status shows whether the handler can do without it, which must
// agree with the document's required flag.
TEST(ApiDescription, ItsQueryParametersAreTheOnesTheHandlersRead) {
  test_support::TempFolder folder("quarry-api-description");
  const auto notLive = [](const std::string&) { return false; };
  db::BackTestCollection backTests(folder.store(), notLive);
  db::BackTestRun run;
  // Must be the name sampleValue gives for ident, or the lookups below find nothing.
  run.setIdent("x");
  run.setConfig(json::TextMap{{"a", "1"}});
  backTests.saveBackTestRun(run);
  db::OnlineCollection onlineRuns(folder.store(), notLive);
  db::Online stored;
  stored.setIdent("x");
  stored.setOnlineRequest(onlineRequest());
  onlineRuns.save(stored);

  auto submissions = std::make_shared<QuietSubmissions>();
  const controller::BackTestController backTestController(submissions, std::make_shared<StoredBackTests>(backTests));
  const controller::OnlineController onlineController(submissions, std::make_shared<StoredOnlineRuns>(onlineRuns));
  const controller::ExchangeController exchangeController(nullptr);
  // Port 0 lets the system choose a free port, which the client reads back below. The controllers
  // are declared earlier and so outlive the server, whose routes were built from them.
  auto server =
      startServer(0, ServerParts{apiRoutes(Controllers{backTestController, exchangeController, onlineController})});
  httplib::Client client("127.0.0.1", server->port());

  for (const auto& [path, item] : document()["paths"].items()) {
    if (!item.contains("get")) continue;
    SCOPED_TRACE(path);
    const Doc parameters = item["get"].value("parameters", Doc::array());
    // Sends every parameter but the one named. path is captured through an initialiser because it
    // is a structured binding, which not every compiler lets a lambda capture directly.
    const auto ask = [&client, &parameters, path = path](const std::string& leftOut) {
      httplib::Params params;
      for (const Doc& p : parameters) {
        if (p["name"] != leftOut) params.emplace(p["name"], sampleValue(p));
      }
      return client.Get(path, params, httplib::Headers{{"Accept", "application/json"}});
    };
    const auto all = ask("");
    ASSERT_TRUE(all);
    // Every parameter given: the handler has what it reads (a stored run
    // has no result piece at position 1, which is a 404 of its own).
    EXPECT_TRUE(all->status == 200 || (path == "/api/backtestresult" && all->status == 404))
        << all->status << " " << all->body;
    for (const Doc& p : parameters) {
      const std::string name = p["name"];
      const auto without = ask(name);
      ASSERT_TRUE(without);
      // Leaving out a required parameter must give a 400 that names it. Leaving out an optional
      // one must keep the baseline's status, even where that is the 404 accepted above.
      if (p.value("required", false)) {
        EXPECT_EQ(without->status, 400) << name << " is described as required";
        EXPECT_NE(without->body.find(name), std::string::npos) << name << ": " << without->body;
      } else {
        EXPECT_EQ(without->status, all->status) << name << " is described as optional: " << without->body;
      }
    }
  }
  // The server keeps the document to itself.
  for (const char* path : {"/openapi.json", "/api/openapi.json", "/web/api/openapi.json", "/api/api-docs"}) {
    const auto asked = client.Get(path, httplib::Headers{{"Accept", "application/json"}});
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->status, 404) << path;
  }
  // The form field of a submission.
  const auto submitted = client.Post("/api/backtest", httplib::Params{{"backTestRequest", R"({"preFetchBar":1})"}});
  ASSERT_TRUE(submitted);
  EXPECT_EQ(submitted->status, 200) << submitted->body;
  const auto withoutField = client.Post("/api/backtest", httplib::Params{{"other", "{}"}});
  ASSERT_TRUE(withoutField);
  EXPECT_EQ(withoutField->status, 400);
  EXPECT_NE(withoutField->body.find("backTestRequest"), std::string::npos) << withoutField->body;
}

// --- The records' schemas against what the records write ---------------------

Doc asJson(const json::Json& written) { return Doc::parse(written.dump()); }

template <class R>
Doc written(const R& record) {
  return asJson(json::codecOf<R>().write(record));
}

dto::TradePointDto tradePoint() {
  dto::TradePointDto point(1704067200000, "42000.10", "entry", "buy", 0, 0.03, 0.002, "symbol=BTCUSDT");
  point.setOrderPayload("{}");
  point.setStoplossOrderPayload(std::nullopt);
  return point;
}

dto::BackTestResult fullResult() {
  // NaN and Infinity are given as text because JSON has no such numbers. Some nested records are
  // only partly filled, such as runUpPer with just its type, so the schemas are also tried against
  // unset fields at depth.
  auto result = json::readRecord<dto::BackTestResult>(R"({
    "profit": 1.5, "profitToDrawdownRatio": "Infinity", "expectancy": "NaN",
    "drawDownVal": {"type": "val", "value": 4.3, "startDate": "1704067200000", "endDate": "0"},
    "drawdownPer": {"type": "per", "value": 0.004},
    "runUpVal": {"type": "val", "value": 12.4, "startDate": ""}, "runUpPer": {"type": "per"},
    "lossStreak": {"type": "loose"}, "winStreak": {"type": "win", "count": 2},
    "chartDtos": [{"overlay": true, "name": "rsi", "plotListHash": ["ABC"],
                   "plotList": [{"name": "rsi", "values": [1.5, "NaN"], "style": "line"}]}],
    "tradePointDtos": [{"tradeTime": 1, "price": "1.00", "status": "exit", "type": "sell", "pnl": 0.5}],
    "balanceDtos": [{"time": 1704067200000, "value": 1000.5}]})");
  result.setCandleDtos(std::vector<dto::CandleDto>{dto::CandleDto(1, 2, 3.5, 4, 5, 3)});
  return result;
}

TEST(ApiDescription, RecordSchemasDescribeExactlyWhatTheRecordsWrite) {
  SchemaCheck check(document());
  // Set when an online run starts; stored and answered, but not for scripts.
  check.allowUndescribed("OnlineRequest", {"pricePrecision", "quantityPrecision", "tickSize"});

  db::Online online;
  online.setIdent("rsi-BTCUSDT-binance_future-1");
  online.setOnlineRequest(onlineRequest());
  online.setTradePointDtos(std::vector<dto::TradePointDto>{tradePoint()});
  const auto backTestRequest = json::readRecord<dto::BackTestRequest>(R"({"indicatorParam":{"a":"1,2"}})");
  const db::BackTest backTest("rsi_local_X_2024-01-01_2024-02-01_2024-03-05-14-07", backTestRequest, "rsi",
                              {json::TextMap{{"a", "1"}}}, 1, 1709647620000);
  auto run = json::readRecord<db::BackTestRun>(
      R"({"ident":"x","config":{"a":"1"},"done":true,"path":"p","position":3,"len":9,"profit":"NaN"})");
  dto::CoinDto coin;
  dto::OnlineCreateResponse created;
  created.setIdent("rsi-BTCUSDT-binance_future-1");

  // Many records appear twice, default-built and filled. The first form shows what is written for
  // unset fields; the second reaches nested records and list elements that an empty record does
  // not have.
  const std::vector<std::pair<std::string, Doc>> cases = {
      {"BackTestRequest", written(dto::BackTestRequest())},
      {"BackTestRequest", written(backTestRequest)},
      {"OnlineRequest", written(onlineRequest())},
      {"BackTest", written(db::BackTest())},
      {"BackTest", written(backTest)},
      {"BackTestRun", written(db::BackTestRun())},
      {"BackTestRun", written(run)},
      {"BackTestRunResponse", written(dto::BackTestRunResponse())},
      {"BackTestRunResponse", written(dto::BackTestRunResponse({run}, 1))},
      {"BackTestResult", written(dto::BackTestResult())},
      {"BackTestResult", written(fullResult())},
      {"Online", written(db::Online())},
      {"Online", written(online)},
      {"TradePointDto", written(dto::TradePointDto())},
      {"CandleDto", written(dto::CandleDto())},
      {"BalanceDto", written(dto::BalanceDto())},
      {"ChartDto", written(dto::ChartDto())},
      {"PlotDto", written(dto::PlotDto())},
      {"DrawdownDto", written(dto::DrawdownDto())},
      {"RunUpDto", written(dto::RunUpDto())},
      {"StreakDto", written(dto::StreakDto())},
      {"CoinDto", written(coin)},
      {"BackTestSubmitResponse", written(dto::BackTestSubmitResponse("ident"))},
      {"OnlineCreateResponse", written(dto::OnlineCreateResponse())},
      {"OnlineCreateResponse", written(created)},
  };
  for (const auto& [schema, value] : cases) {
    const auto problems = check.problems(schema, value);
    EXPECT_TRUE(problems.empty()) << schema << " " << value.dump() << "\n" << testing::PrintToString(problems);
  }

  // The check itself refuses what it should.
  Doc renamed = written(dto::CandleDto());
  // One renamed key gives two problems: opening is written but not described, and open is
  // described but not written.
  renamed["opening"] = renamed["open"];
  renamed.erase("open");
  EXPECT_EQ(check.problems("CandleDto", renamed).size(), 2u);
  Doc wrongKind = written(dto::BalanceDto());
  // 1.5 is a number but no integer, so the type check reports it once and stops there.
  wrongKind["time"] = 1.5;
  EXPECT_EQ(check.problems("BalanceDto", wrongKind).size(), 1u);
}

}  // namespace
}  // namespace wren::quarry::web
