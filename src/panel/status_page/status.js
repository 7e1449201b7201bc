// The status page: asks /api/status once a second and shows it. Every text
// goes in through textContent, never as markup. A request that gets no
// answer is given up after a while; when nothing good has come for a few
// seconds (the panel hangs, the network is down, the server is full) the
// page shows the panel as lost, with the time of its last good answer, and
// it goes on asking, so that it comes back by itself.
"use strict";

const PollEveryMs = 1000;      // between the end of one request and the next
const RequestTimeoutMs = 3000; // a request without an answer by then is given up
const LostAfterMs = 5000;      // nothing good for this long: the panel is lost
const StaleSnapshotS = 5;      // an answer whose figures are older is no good one

const $ = (id) => document.getElementById(id);

// A number with a fixed count of decimals, "-" for none; a minus sign that
// reads as one.
function fmt(value, decimals) {
  if (value === null || value === undefined || !Number.isFinite(value)) return "-";
  return value.toFixed(decimals).replace("-", "\u2212");
}
function signed(value, decimals) {
  const text = fmt(value, decimals);
  return Number.isFinite(value) && value > 0 ? "+" + text : text;
}
function set(id, text) {
  const e = $(id);
  if (e.textContent !== text) e.textContent = text;
}
function duration(seconds) {
  if (!Number.isFinite(seconds)) return "-";
  if (seconds < 120) return Math.round(seconds) + " s";
  if (seconds < 7200) return Math.round(seconds / 60) + " min";
  return (seconds / 3600).toFixed(1) + " h";
}
function clock(iso) {
  const d = new Date(iso);
  return Number.isNaN(d.getTime()) ? iso : d.toLocaleTimeString([], { hour12: false });
}

// The link as the panel names it: the band's text and note. A controller
// never heard has no figures to be stale.
function linkTexts(state, known) {
  switch (state) {
    case "answering": return ["Controller answers", ""];
    case "silent": return known ? ["STALE: no reply from the controller", "the figures are the last it sent"]
                                : ["No reply from the controller", "it has not answered since the panel started"];
    case "waiting": return ["Waiting for the controller", "nothing heard from it yet"];
    case "off": return ["Not talking", known ? "the panel does not talk to the controller; the figures are the last it sent"
                                             : "the panel does not talk to the controller"];
    default: return [state, ""];
  }
}

// The band and the body's classes: the link's state, and which figures are
// not current (the controller's while it does not answer; all of them once
// the panel is lost), for the style to grey and strike them.
function showLink(state, text, note, controllerStale) {
  const classes = [state];
  if (controllerStale) classes.push("controller-stale");
  document.body.className = classes.join(" ");
  set("link-state", text);
  set("link-note", note);
}

function showCompass(swing, amplitude) {
  const group = $("swing");
  if (swing.angle_deg === null) {
    group.setAttribute("class", "hidden");
    return;
  }
  group.setAttribute("class", "");
  // The long axis drawn 100 units long; the short axis to the same scale,
  // from the measured short axis over the amplitude.
  let ry = 0;
  if (swing.short_axis_mm !== null && amplitude > 0) ry = Math.min(100, (100 * Math.abs(swing.short_axis_mm)) / amplitude);
  $("ellipse").setAttribute("ry", ry.toFixed(2));
  // The angle counts counterclockwise from east; the picture's y runs down.
  group.setAttribute("transform", "rotate(" + (-swing.angle_deg).toFixed(2) + ")");
}

function show(s) {
  const c = s.controller;
  set("amplitude", c.known ? fmt(c.amplitude_mm, 0) : "-");
  set("set-point", fmt(c.set_point_mm, 0));
  set("battery", c.known ? fmt(c.battery_v, 2) : "-");
  set("battery-current", c.known ? fmt(c.battery_a, 3) : "-");
  set("supply", c.known ? fmt(c.supply_v, 2) : "-");

  const w = s.swing;
  set("angle", fmt(w.angle_deg, 1));
  set("short-axis", fmt(w.short_axis_mm, 1));
  set("ratio", fmt(w.ratio_percent, 1));
  set("sense", w.short_axis_mm === null || w.short_axis_mm === 0 ? "" :
               w.short_axis_mm > 0 ? "counterclockwise" : "clockwise");
  showCompass(w, c.known ? c.amplitude_mm : c.set_point_mm);

  const p = s.precession;
  if (p) {
    set("rate", signed(p.rate_deg_h, 2) + (p.std_error_deg_h === null ? "" : " \u00b1 " + fmt(p.std_error_deg_h, 2)));
    set("rate-note", "Measured over the last " + duration(p.span_s) + ", positive counterclockwise seen from above.");
    set("foucault", signed(p.foucault_deg_h, 2));
    set("airy", p.airy_deg_h === null ? "-" : signed(p.airy_deg_h, 2));
    set("sigmas", fmt(p.sigmas_apart, 1));
    set("swings-used", String(p.swings_used));
    set("span", duration(p.span_s));
  } else {
    set("rate", "-");
    set("rate-note", "No estimate yet: it needs a few minutes of swings.");
    for (const id of ["foucault", "airy", "sigmas", "swings-used", "span"]) set(id, "-");
  }

  const d = s.drive;
  set("drive-in-use", d.in_use === "min" ? "Minimum in use" : d.in_use === "max" ? "Maximum in use" :
                      d.in_use === "between" ? "Between the limits" : "-");
  set("drive-min", String(d.min_width));
  set("drive-max", String(d.max_width));
  set("drive-enabled", d.enabled ? "enabled" : "disabled");
  set("drive-forced", d.forced === "min" ? "minimum" : d.forced === "max" ? "maximum" : "no");

  const n = s.counters;
  set("controller", s.link.controller);
  set("n-status", String(n.status_datagrams));
  set("n-commands", String(n.commands));
  set("n-damaged", String(n.damaged_datagrams));
  set("n-foreign", String(n.foreign_datagrams));
  set("n-missed", "centre " + n.missed_center + ", rim 1 " + n.missed_rim_1 + ", rim 2 " + n.missed_rim_2);
  set("swings", String(n.swings));

  // The newest event first.
  const list = $("events");
  const items = s.events.slice().reverse().map((e) => {
    const li = document.createElement("li");
    const t = document.createElement("time");
    t.dateTime = e.time;
    t.textContent = clock(e.time);
    li.append(t, document.createTextNode(e.notice));
    return li;
  });
  const key = s.events.map((e) => e.time + e.notice).join("\n");
  if (list.dataset.key !== key) {
    list.replaceChildren(...items);
    list.dataset.key = key;
  }

  set("version", s.version);
  set("updated", clock(s.time));
}

// What the page knows of the panel: its last answer (shown), when the last
// good one came (this page's clock) and the panel's time of it, and what
// went wrong since.
const panel = { latest: null, goodAt: performance.now(), goodTime: null, trouble: "" };

// The band from what the page knows: lost when nothing good has come for
// LostAfterMs (at once when nothing good ever came and a request failed),
// else the link as the panel's last answer has it.
function showState() {
  const s = panel.latest;
  const lost = performance.now() - panel.goodAt > LostAfterMs || (panel.goodTime === null && panel.trouble !== "");
  if (lost) {
    const since = panel.goodTime === null ? "no good answer since the page was opened"
                                          : "last good answer at " + clock(panel.goodTime) + ", the figures are of then";
    showLink("lost", "LOST: no answer from the panel", since + (panel.trouble ? " (" + panel.trouble + ")" : ""), true);
    return;
  }
  if (s === null) return;
  const known = s.controller.known;
  let [text, note] = linkTexts(s.link.state, known);
  if (s.mode === "replay") note = (note + " (replaying a recording)").trim();
  showLink(s.link.state, text, note, known && s.link.state !== "answering");
}

async function poll() {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), RequestTimeoutMs);
  try {
    const r = await fetch("/api/status", { cache: "no-store", signal: abort.signal });
    if (!r.ok) throw new Error("the panel answered " + r.status);
    const s = await r.json();
    panel.latest = s;
    show(s);
    if (s.age_s > StaleSnapshotS) {
      panel.trouble = "it has published nothing for " + duration(s.age_s);
    } else {
      panel.goodAt = performance.now();
      panel.goodTime = s.time;
      panel.trouble = "";
    }
  } catch (e) {
    panel.trouble = abort.signal.aborted ? "no answer within " + RequestTimeoutMs / 1000 + " s"
                                         : e && e.message ? e.message : String(e);
  } finally {
    clearTimeout(timer);
    showState();
    setTimeout(poll, PollEveryMs);
  }
}

// The band follows the time even while a request waits.
setInterval(showState, 500);
poll();
