document.addEventListener("DOMContentLoaded", function () {
  "use strict";
  var body = document.body;
  var FILTERS_DEFAULT = ["covered", "partial", "uncovered"];
  var STATES = ["covered", "partial", "uncovered"];

  // An anchored group opens when the page is reached through its address.
  if (location.hash.indexOf("#group-") === 0) {
    var id = location.hash.slice(1);
    var anchored = document.getElementById(id);
    if (!anchored) {
      try { anchored = document.getElementById(decodeURIComponent(id)); } catch (e) { anchored = null; }
    }
    if (anchored && anchored.tagName === "DETAILS") anchored.open = true;
  }

  // A "$ref" link opens every closed block around its target before the browser jumps.
  document.addEventListener("click", function (event) {
    var link = event.target && event.target.closest ? event.target.closest(".ref-link") : null;
    if (!link) return;
    var href = link.getAttribute("href") || "";
    if (href.charAt(0) !== "#" || href.length < 2) return;
    var target = document.getElementById(href.slice(1));
    if (!target) return;
    for (var node = target; node && node !== body; node = node.parentElement) {
      if (node.tagName === "DETAILS") node.open = true;
      if (node.classList && node.classList.contains("accordion")) {
        var box = node.querySelector(":scope > input[type=checkbox]");
        if (box) box.checked = true;
      }
    }
  });

  // Tooltips of the schema viewer, built on the first hover rather than written into
  // every cell of a large page.
  document.addEventListener("mouseover", function (event) {
    var cell = event.target && event.target.closest ? event.target.closest(".sv-row .cell") : null;
    if (!cell || cell.hasAttribute("data-tip") || cell.classList.contains("empty")) return;
    var kind = cell.classList.contains("v") ? "Valid" : "Invalid";
    var tip = null;
    if (cell.classList.contains("hit")) {
      var n = parseInt(cell.textContent, 10);
      tip = kind + " hit - " + n + (n === 1 ? " time" : " times");
    } else if (cell.classList.contains("miss")) {
      tip = kind + " never tested";
    } else if (cell.classList.contains("na")) {
      tip = kind + " not applicable for this keyword";
    }
    if (tip !== null) cell.setAttribute("data-tip", tip);
  });

  // The generation time relative to now.
  function ago(n, unit) {
    return n === 1 ? "1 " + unit + " ago" : n + " " + unit + "s ago";
  }
  function relativeTime(seconds) {
    if (seconds < 45) return "just now";
    if (seconds < 3600) return ago(Math.round(seconds / 60), "minute");
    if (seconds < 86400) return ago(Math.round(seconds / 3600), "hour");
    if (seconds < 86400 * 30) return ago(Math.round(seconds / 86400), "day");
    if (seconds < 86400 * 365) return ago(Math.round(seconds / (86400 * 30)), "month");
    return ago(Math.round(seconds / (86400 * 365)), "year");
  }
  document.querySelectorAll(".time[data-iso]").forEach(function (el) {
    var then = Date.parse(el.getAttribute("data-iso"));
    var rel = el.querySelector(".rel");
    if (isNaN(then) || !rel) return;
    rel.textContent = relativeTime((Date.now() - then) / 1000);
  });

  var accordions = Array.prototype.slice.call(document.querySelectorAll(".accordion"));
  var groups = Array.prototype.slice.call(document.querySelectorAll(".group"));
  var chips = Array.prototype.slice.call(document.querySelectorAll(".filter-chip"));
  var emptyState = document.getElementById("empty-state");
  var emptyTitle = document.getElementById("empty-state-title");
  var emptyMsg = document.getElementById("empty-state-msg");

  function isVisible(acc) {
    if (acc.hasAttribute("data-search-hide")) return false;
    var state = acc.getAttribute("data-covered");
    if (STATES.indexOf(state) >= 0 && !body.hasAttribute("data-show-" + state)) return false;
    if (acc.getAttribute("data-deprecated") === "true" && !body.hasAttribute("data-show-deprecated")) return false;
    return true;
  }

  function updateVisibility() {
    var anyVisible = false;
    groups.forEach(function (group) {
      var visible = false;
      group.querySelectorAll(".accordion").forEach(function (acc) {
        if (isVisible(acc)) visible = true;
      });
      if (visible) group.removeAttribute("data-empty");
      else group.setAttribute("data-empty", "");
    });
    accordions.forEach(function (acc) {
      if (isVisible(acc)) anyVisible = true;
    });
    if (!emptyState) return;
    if (anyVisible || accordions.length === 0) {
      emptyState.style.display = "none";
      return;
    }
    var anyOn = chips.some(function (chip) { return chip.classList.contains("on"); });
    if (anyOn) {
      emptyTitle.textContent = "No operations match";
      emptyMsg.textContent = "Try clearing the search or enabling more filters.";
    } else {
      emptyTitle.textContent = "Nothing to show";
      emptyMsg.textContent = "Turn on at least one filter to see operations.";
    }
    emptyState.style.display = "flex";
  }

  // Search, applied a moment after the last keystroke.
  var input = document.getElementById("search-input");
  var bar = input ? input.closest(".search-bar") : null;
  function applySearch() {
    var query = input ? input.value.trim().toLowerCase() : "";
    if (bar) bar.classList.toggle("has-value", query !== "");
    accordions.forEach(function (acc) {
      var op = acc.querySelector(".operation[data-search]");
      var text = op ? op.getAttribute("data-search").toLowerCase() : "";
      if (text.indexOf(query) >= 0) acc.removeAttribute("data-search-hide");
      else acc.setAttribute("data-search-hide", "");
    });
    updateVisibility();
  }
  var searchTimer = null;
  if (input) {
    input.addEventListener("input", function () {
      clearTimeout(searchTimer);
      searchTimer = setTimeout(applySearch, 150);
    });
  }
  var clear = document.querySelector(".clear-btn");
  if (clear && input) {
    clear.addEventListener("click", function () {
      clearTimeout(searchTimer);
      input.value = "";
      applySearch();
      input.focus();
    });
  }

  // Filter chips, kept in the page address so a reload or a shared link shows the same.
  function chipName(chip) { return chip.getAttribute("data-filter"); }
  function syncBody() {
    chips.forEach(function (chip) {
      var on = chip.classList.contains("on");
      chip.setAttribute("aria-pressed", on ? "true" : "false");
      if (on) body.setAttribute("data-show-" + chipName(chip), "");
      else body.removeAttribute("data-show-" + chipName(chip));
    });
  }
  function storeFilters() {
    var on = chips.filter(function (chip) { return chip.classList.contains("on"); }).map(chipName);
    var isDefault = on.length === FILTERS_DEFAULT.length &&
        FILTERS_DEFAULT.every(function (name) { return on.indexOf(name) >= 0; });
    try {
      var url = new URL(location.href);
      if (isDefault) url.searchParams.delete("filter");
      else url.searchParams.set("filter", on.join(","));
      // The names hold no reserved character, so the list keeps its plain commas.
      var search = url.searchParams.toString().replace(/%2C/gi, ",");
      history.replaceState(history.state, "", url.pathname + (search ? "?" + search : "") + url.hash);
    } catch (e) {
      // An address that cannot be rewritten (a sandboxed frame) keeps the filters unsaved.
    }
  }
  var params = null;
  try { params = new URL(location.href).searchParams; } catch (e) { params = null; }
  if (params && params.has("filter")) {
    var wanted = params.get("filter").split(",").filter(function (name) { return name !== ""; });
    chips.forEach(function (chip) {
      chip.classList.toggle("on", wanted.indexOf(chipName(chip)) >= 0);
    });
  }
  syncBody();
  chips.forEach(function (chip) {
    chip.addEventListener("click", function () {
      chip.classList.toggle("on");
      syncBody();
      storeFilters();
      updateVisibility();
    });
  });

  // Expand or collapse every operation at once.
  var expanded = false;
  var toggle = document.getElementById("toggle-all");
  if (toggle) {
    toggle.addEventListener("click", function () {
      expanded = !expanded;
      accordions.forEach(function (acc) {
        var box = acc.querySelector(":scope > input[type=checkbox]");
        if (box) box.checked = expanded;
      });
      var text = document.getElementById("toggle-text");
      if (text) text.textContent = expanded ? "Collapse all" : "Expand all";
      var icon = document.getElementById("toggle-icon");
      if (icon) icon.classList.toggle("rotated");
    });
  }

  applySearch();
});
