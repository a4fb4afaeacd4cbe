"use strict";
// The settings page's pure model: which profile fields count as changed and what a save sends,
// the working-hours texts both ways, the delivery and pin checks, the summaries, the visitor
// statistics (custom ranges in any time zone, the empty window, the trend) and the Monday-first
// range calendar.
const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const M = require("../../web/js/pages/settings-model.js");

const stored = { name: "Dar Main", contact_number: "+255 22 1", whatsapp_number: null, email: "a@b.tz",
  website: "https://x.tz", address: "Mosque St", city: "Dar es Salaam", region: "Dar", description: "",
  document_paper_size: null };
const formOf = (record, changes) => {
  const values = {};
  for (const f of M.PROFILE_FIELDS) values[f.key] = M.storedValue(record, f.key);
  return Object.assign(values, changes);
};

describe("profile form", () => {
  it("counts a field as changed only when its trimmed value differs", () => {
    const cases = [
      [{}, []],
      [{ document_paper_size: "A4" }, []],                 // unset paper size is A4
      [{ whatsapp_number: "  " }, []],                      // unset counts as empty
      [{ city: " Dar es Salaam " }, []],
      [{ city: "Arusha", website: "" }, ["website", "city"]],
      [{ document_paper_size: "A5" }, ["document_paper_size"]],
    ];
    for (const [changes, keys] of cases) {
      assert.deepEqual(M.changedKeys(stored, formOf(stored, changes)), keys, JSON.stringify(changes));
    }
    assert.equal(M.unsavedText(1), "1 unsaved change");
    assert.equal(M.unsavedText(3), "3 unsaved changes");
  });

  it("sends all ten keys, trimmed, an empty one as null", () => {
    const body = M.profileBody(formOf(stored, { website: "   ", name: " Dar Main 2 " }));
    assert.equal(Object.keys(body).length, 10);
    assert.equal(body.website, null);
    assert.equal(body.name, "Dar Main 2");
    assert.equal(body.document_paper_size, "A4");
    assert.equal(body.description, null);
  });
});

describe("hero, rating and summaries", () => {
  it("says what the record holds, with its fallbacks", () => {
    assert.equal(M.heroName({ name: " " }), "Unnamed pharmacy");
    assert.equal(M.businessMode({ business_mode: "retail_wholesale" }), "retail wholesale");
    assert.equal(M.businessMode({}), "retail");
    assert.equal(M.place({ address: "", city: "Moshi", region: "Kilimanjaro" }), "Moshi, Kilimanjaro");
    assert.equal(M.place({}), "No address set");
    assert.equal(M.logoText({}), "YOUR PHARMACY");
    assert.equal(M.rating({ rating_count: 0 }), null);
    assert.deepEqual(M.rating({ rating_average: 3.55, rating_count: 1 }),
      { average: "3.5", stars: "★★★★☆", count: "1 review" });
    assert.equal(M.rating({ rating_average: 4.5, rating_count: 12 }).count, "12 reviews");
  });

  it("summarises channels, alerts, privacy and delivery", () => {
    const channels = [{ channel: "mpesa", paybill_number: "5121", is_enabled: true },
      { channel: "tigopesa", paybill_number: "7077", is_enabled: false }];
    assert.equal(M.paymentSummary(channels), "1 of 5 mobile money channels live");
    assert.equal(M.paymentSummary([]), "No mobile money set up yet");
    assert.equal(M.channelLine(channels, M.CHANNELS[1]), "Paybill 7077");
    assert.equal(M.channelLine(channels, M.CHANNELS[2]), "Airtel Tanzania");
    assert.equal(M.channelFormError("5121", " "), "Paybill number and account name are both required");
    assert.equal(M.channelFormError("5121", "Dar"), null);
    assert.equal(M.alertsSummary({ notify_new_orders: true, notify_payments: true }), "2 of 5 alerts on");
    const privacy = [[{ show_phone_publicly: true, show_email_publicly: true }, "Phone and email visible"],
      [{ show_phone_publicly: false, show_email_publicly: true }, "One contact visible"],
      [{}, "Contacts hidden"]];
    for (const [p, text] of privacy) assert.equal(M.privacySummary(p), text);
    const zones = [{ max_distance_km: 3 }];
    assert.equal(M.deliverySummary({ estimated_delivery_minutes: 45 }, zones), "1 zone · ~45 min");
    assert.equal(M.deliverySummary({}, zones.concat(zones)), "2 zones");
    assert.equal(M.deliverySummary({ estimated_delivery_minutes: null }, []), "No zones");
  });
});

describe("working hours", () => {
  it("reads stored texts as HH:MM and writes open days back", () => {
    const p = { working_hours: [
      { day: "monday", hours: "8:00 - 21:30", is_closed: false },
      { day: "tuesday", hours: "08:00am-5:00pm", is_closed: false },
      { day: "wednesday", hours: "all day", is_closed: false },
      { day: "sunday", hours: "", is_closed: true },
    ] };
    const rows = M.hoursRows(p);
    assert.deepEqual(rows.map((r) => [r.label, r.from, r.to, r.open]), [
      ["Mon", "08:00", "21:30", true], ["Tue", "08:00", "05:00", true],
      ["Wed", "", "", true], ["Thu", "", "", false], ["Fri", "", "", false],
      ["Sat", "", "", false], ["Sun", "", "", false],
    ]);
    assert.equal(M.hoursSummary(p), "3 of 7 days open");
    assert.equal(M.hoursSummary({}), "Not set up yet");
    const body = M.hoursBody(rows);
    assert.deepEqual(body[0], { day: "monday", hours: "08:00 - 21:30", is_closed: false });
    assert.deepEqual(body[2], { day: "wednesday", hours: "", is_closed: false });
    assert.deepEqual(body[6], { day: "sunday", hours: "", is_closed: true });
  });
});

describe("form checks", () => {
  it("refuses a zone without a distance above 0 and takes an empty fee as 0", () => {
    const cases = [
      ["0", "100", { error: "Enter a valid max distance" }],
      ["", "100", { error: "Enter a valid max distance" }],
      ["abc", "", { error: "Enter a valid max distance" }],
      ["5", "-1", { error: "Enter a valid delivery fee" }],
      ["5", "x", { error: "Enter a valid delivery fee" }],
      ["5", "", { body: { max_distance_km: 5, fee: 0 } }],
      ["2.5", " 1500 ", { body: { max_distance_km: 2.5, fee: 1500 } }],
    ];
    for (const [km, fee, want] of cases) assert.deepEqual(M.zoneInput(km, fee), want, km + "/" + fee);
  });

  it("needs both coordinates for a pin", () => {
    assert.deepEqual(M.pinInput("-6.8", ""), { error: "Enter both a latitude and a longitude" });
    assert.deepEqual(M.pinInput("-6.8", "39.28"), { body: { latitude: -6.8, longitude: 39.28 } });
    assert.equal(M.numberOrZero("abc"), 0);
    assert.equal(M.numberOrZero(" 45 "), 45);
  });
});

describe("visitor statistics", () => {
  const series = (visits, firstDay = 1) => visits.map((v, i) =>
    ({ bucket: "2026-03-" + String(firstDay + i).padStart(2, "0"), visits: v }));

  it("shows the empty text for no points or a zero total", () => {
    for (const points of [[], series([0, 0, 0])]) {
      const s = M.visitorStats(points, { days: 7 });
      assert.equal(s.empty, true);
      assert.equal(s.emptyTitle, "No visits recorded in this window yet.");
      assert.equal(s.average, undefined);
    }
  });

  it("totals, trends and finds the busiest weekday", () => {
    // 2026-03-01 is a Sunday.
    const s = M.visitorStats(series([10, 0, 0, 0, 0, 0, 5, 10, 0]), { days: 9 });
    assert.equal(s.total, 25);
    assert.equal(s.caption, "people browsed your stock in the last 9 days");
    assert.equal(s.trend.text, "+50% vs earlier");   // first 4: 10, last 5: 15
    assert.equal(s.average, "2.8");
    assert.equal(s.peak, 10);
    assert.equal(s.busiestDay, "Sun");                  // Sun 10 + Mon 10: Sunday first on a tie
    assert.equal(M.visitorStats(series([4, 4, 1, 1]), { days: 4 }).trend.text, "-75% vs earlier");
    assert.equal(M.visitorStats(series([0, 0, 3, 1]), { days: 4 }).trend, null);
    const custom = M.visitorStats(series([1]), { first: "2026-03-01", last: "2026-03-04" });
    assert.equal(custom.caption, "people browsed your stock 01 Mar – 04 Mar");
  });

  it("keeps exactly the days of a custom range, whatever the time zone", () => {
    const points = series([1, 2, 3, 4, 5]);
    assert.deepEqual(M.pointsBetween(points, "2026-03-03", "2026-03-03"), [points[2]]);
    assert.deepEqual(M.pointsBetween(points, "2026-03-02", "2026-03-04").map((p) => p.visits), [2, 3, 4]);
    // Asks for the days since the first day rounded up, plus one: enough in any time zone.
    const now = new Date(2026, 2, 10, 15, 0);
    const cases = [["2026-03-10", 2], ["2026-03-09", 3], ["2026-03-01", 11], ["2024-01-01", 366]];
    for (const [first, days] of cases) assert.equal(M.customDays(first, now), days, first);
  });

  it("lays the chart out from 0 to the highest day", () => {
    const g = M.chartGeometry(series([0, 5, 10]));
    assert.equal(g.points[0].y, 108);          // the bottom: 120 - 12
    assert.equal(g.points[2].y, 12);           // the top margin
    assert.equal(g.points[0].x, 10);
    assert.equal(g.points[2].x, 510);
    assert.equal(g.peak, g.points[2]);
    assert.deepEqual(g.guides, [36, 60, 84]);
    assert.equal(g.points[1].tip, "5 visits · 02 Mar");
    assert.equal(M.chartGeometry(series([1])).points[0].tip, "1 visit · 01 Mar");
  });
});

describe("range calendar", () => {
  it("starts its weeks on Monday and disables days after today", () => {
    const cells = M.mondayGrid(2026, 2, "2026-03-10");   // March 2026 starts on a Sunday
    assert.equal(cells.length, 42);
    assert.equal(cells[0].day, "2026-02-23");
    assert.equal(cells[6].day, "2026-03-01");
    assert.equal(cells.find((c) => c.day === "2026-03-10").future, false);
    assert.equal(cells.find((c) => c.day === "2026-03-11").future, true);
    assert.equal(M.monthTitle(2026, 2), "March 2026");
  });

  it("picks a first day, then a last (swapped when earlier), then starts over", () => {
    let c = M.pickDay({}, "2026-03-09");
    assert.deepEqual(c, { first: "2026-03-09", last: null });
    c = M.pickDay(c, "2026-03-02");
    assert.deepEqual(c, { first: "2026-03-02", last: "2026-03-09" });
    c = M.pickDay(c, "2026-03-05");
    assert.deepEqual(c, { first: "2026-03-05", last: null });
    assert.deepEqual(M.applyChoice(c), { first: "2026-03-05", last: "2026-03-05" });
    assert.deepEqual(M.applyChoice({}), { error: "Pick at least one day" });
  });
});
