#include "egress/routes/routes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "json/json.h"
#include "storage/store/store.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::routes {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

class FixedSink final : public delivery::Sink {
 public:
  explicit FixedSink(Status valid) : valid_(std::move(valid)) {}
  delivery::DeliverOutcome Deliver(const Context&, const delivery::DeliverInput&) override {
    return {};
  }
  Status Validate(const Context&) override { return valid_; }

 private:
  Status valid_;
};

TEST(RoutesTest, SelectorFollowsTheTokenAndTheEchoSwitch) {
  std::string token;
  bool marker = false;
  class MemMarker final : public echo::EchoMarker {
   public:
    explicit MemMarker(bool* p) : p_(p) {}
    Result<bool> Present() const override { return *p_; }
    Status Remove() const override { return (*p_ = false, OkStatus()); }
    Status Touch() const override { return (*p_ = true, OkStatus()); }

   private:
    bool* p_;
  };
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto toggle, echo::New(std::make_unique<MemMarker>(&marker)));
  delivery::Selector sel = SelectPrimary([&token] { return token; }, toggle);
  EXPECT_EQ(sel().primary, "local");
  EXPECT_FALSE(sel().echo);
  token = "tok";
  TOLVIN_ASSERT_OK(toggle->Set(true));
  EXPECT_EQ(sel().primary, "veyl");
  EXPECT_TRUE(sel().echo);
  // Without a control-plane route there is no token to ask.
  EXPECT_EQ(SelectPrimary({}, nullptr)().primary, "local");
}

TEST(RoutesTest, ValidatesOnlyThePrimaryRoute) {
  const Context ctx = Context::Background();
  std::vector<delivery::Route> routes = {
      {.name = "local", .encoder = nullptr, .sink = std::make_shared<FixedSink>(OkStatus())},
      {.name = "veyl",
       .encoder = nullptr,
       .sink = std::make_shared<FixedSink>(Status("egress: veyl sink endpoint is empty"))}};
  auto pick = [](std::string name) {
    return [name] { return delivery::Selection{.primary = name, .echo = false}; };
  };
  TOLVIN_EXPECT_OK(ValidateActivePrimaryRoute(ctx, routes, pick("local")));
  EXPECT_THAT(ValidateActivePrimaryRoute(ctx, routes, pick("veyl")),
              test::StatusIs("egress: active primary route \"veyl\" failed validation: "
                             "egress: veyl sink endpoint is empty"));
  EXPECT_THAT(ValidateActivePrimaryRoute(ctx, routes, pick("other")),
              test::StatusIs("egress: active primary route \"other\" has no configured sink"));
}

TEST(RoutesTest, BuildsLocalAlwaysAndVeylWhenSupplied) {
  test::TempDir dir;
  localsink::Configuration local;
  auto routes = BuildRoutes(dir.path(), local, nullptr, nullptr);
  ASSERT_EQ(routes.size(), 1u);
  EXPECT_EQ(routes[0].name, "local");
  EXPECT_EQ(routes[0].encoder->Format(), "otlp-logs-json");
  TOLVIN_ASSERT_OK(routes[0].sink->Validate(Context::Background()));
  EXPECT_TRUE(fs::exists(dir / "events.jsonl"));

  delivery::RemoteRoute remote{.sink = std::make_shared<FixedSink>(OkStatus()), .token = {}};
  routes = BuildRoutes(dir.path(), local, nullptr, &remote);
  ASSERT_EQ(routes.size(), 2u);
  EXPECT_EQ(routes[1].name, "veyl");
  EXPECT_EQ(routes[1].encoder->Format(), "otlp-logs-proto");
}

// The daemon without a device token delivers stored records into
// run/events.jsonl as OTLP/JSON lines and acknowledges them.
class DaemonDeliveryTest : public ::testing::Test {
 protected:
  test::RunOptions Options() {
    test::RunOptions o = test::DaemonOptions(home_.path());
    o.cwd.clear();
    return o;
  }
  fs::path run() const { return home_ / "run"; }

  void Seed(int n) {
    fs::create_directories(run());
    fs::permissions(home_.path(), fs::perms::owner_all);
    fs::permissions(run(), fs::perms::owner_all);
    store::Store s(run() / "store", nullptr);
    TOLVIN_ASSERT_OK(s.Open(Context::Background()));
    std::vector<store::Event> events(static_cast<size_t>(n));
    std::vector<store::Event*> ptrs;
    for (int i = 0; i < n; ++i) {
      events[i].set_event_name(eventpb::v1::EVENT_NAME_USER_PROMPT_SUBMITTED);
      events[i].mutable_attributes()->mutable_common()->mutable_session()->set_id("s");
      events[i].mutable_body()->set_raw_payload("{\"prompt\":\"hi " + std::to_string(i) + "\"}");
      ptrs.push_back(&events[i]);
    }
    TOLVIN_ASSERT_OK(s.AppendBatch(Context::Background(), ptrs));
    TOLVIN_ASSERT_OK(s.Close());
  }

  test::TempDir home_;
};

TEST_F(DaemonDeliveryTest, WithoutATokenRecordsReachEventsJsonl) {
  Seed(3);
  test::Child daemon(test::TolvinBinary(), Options());
  const fs::path file = run() / "events.jsonl";
  ASSERT_TRUE(test::WaitFor([&] { return fs::exists(file) && fs::file_size(file) > 0; }, 20000ms))
      << daemon.Err();
  daemon.Signal(SIGTERM);
  test::RunResult r = daemon.Wait(20s);
  EXPECT_EQ(r.exit_code, 0) << r.err;

  EXPECT_EQ(test::ModeOf(file), 0600u);
  const std::string text = test::ReadFile(file);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "one batch, one line";
  TOLVIN_ASSERT_OK_AND_ASSIGN(json::Document doc, json::Parse(text));
  auto first = [](json::Node n, std::string_view key) { return *n.Find(key)->elements().begin(); };
  auto records = first(first(doc.root(), "resourceLogs"), "scopeLogs").Find("logRecords");
  ASSERT_TRUE(records.has_value());
  EXPECT_EQ(records->size(), 3u);
  EXPECT_THAT(text, HasSubstr(R"("eventName":"tolvin.user_prompt.submitted")"));
  EXPECT_THAT(
      text, HasSubstr(R"({"key":"raw_payload","value":{"stringValue":"{\"prompt\":\"hi 0\"}"}})"));

  // Acknowledged: nothing is left to deliver.
  store::Store s(run() / "store", nullptr);
  TOLVIN_ASSERT_OK(s.Open(Context::Background()));
  TOLVIN_ASSERT_OK_AND_ASSIGN(auto rest, s.Read(Context::Background(), "local", 0, 100));
  EXPECT_TRUE(rest.records.empty());
}

TEST_F(DaemonDeliveryTest, RefusesToStartWithTheOtlpReceiverEnabled) {
  test::RunOptions o = Options();
  o.env["TOLVIN_CAPTURE_OTLP_ENABLED"] = "true";
  test::RunResult r = test::RunTolvin(o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("capture: OTLP receiver is not implemented yet"));
}

}  // namespace
}  // namespace tolvin::routes
