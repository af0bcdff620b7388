#include "web/page_assets.h"

namespace stacja::web {

const char* const kIndexHtml = R"HTML(<!DOCTYPE html>
<html lang="pl">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Stacja</title>
<link rel="stylesheet" href="/app.css">
<script src="/app.js" defer></script>
</head>
<body data-events="0">
<header>
  <h1>Stacja</h1>
  <span id="link" class="link down">łączenie…</span>
  <span id="poll"></span>
</header>
<section>
  <h2>Dystrybutory</h2>
  <p id="dispensers-error" class="error" hidden></p>
  <div id="dispensers"></div>
</section>
<section>
  <h2>Ostatnie tankowania</h2>
  <p id="transactions-error" class="error" hidden></p>
  <table>
    <thead><tr><th>Nr</th><th>Data</th><th>Czas</th><th>Dystr.</th><th>Wąż</th>
      <th>Paliwo</th><th>Litry</th><th>Dokument</th></tr></thead>
    <tbody id="transactions"></tbody>
  </table>
</section>
<section>
  <h2>Zbiorniki</h2>
  <p id="tanks-error" class="error" hidden></p>
  <div id="tank-bars"></div>
  <table><tbody id="tanks"></tbody></table>
</section>
</body>
</html>
)HTML";

// Every value from the tables goes in through textContent, never as markup.
const char* const kAppJs = R"JS('use strict';
(function () {
  var offset = 0;    // server clock minus this one
  var written = null;

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }
  function num(v, d) { return v === null || v === undefined ? '' : Number(v).toFixed(d); }
  function problem(view, id) {
    var p = document.getElementById(id + '-error');
    if (view && view.ok) { p.hidden = true; return false; }
    p.textContent = view ? view.error : 'niedostępne';
    p.hidden = false;
    return true;
  }

  function dispensers(view) {
    var box = document.getElementById('dispensers');
    box.replaceChildren();
    if (problem(view, 'dispensers')) return;
    view.dispensers.forEach(function (d) {
      var card = el('div', 'disp ' + d.colour);
      card.id = 'disp-' + d.address;
      card.dataset.colour = d.colour;
      card.appendChild(el('div', 'num', d.number + ' (' + d.address + ')'));
      card.appendChild(el('div', 'st', 'status ' + d.status + (d.blocked ? ' ' + d.blocked : '')));
      card.appendChild(el('div', 'fuel', d.nozzle ? 'wąż ' + d.nozzle + ' ' + (d.fuel_name || d.fuel) : ''));
      card.appendChild(el('div', 'litres', num(d.litres, 2) + ' l'));
      card.appendChild(el('div', 'amount', num(d.amount, 2) + ' zł'));
      var list = el('div', 'nozzles');
      d.nozzles.forEach(function (n) {
        list.appendChild(el('span', 'nozzle', n.nozzle + ': ' + (n.name || n.fuel)));
      });
      card.appendChild(list);
      box.appendChild(card);
    });
  }

  function transactions(view) {
    var body = document.getElementById('transactions');
    body.replaceChildren();
    if (problem(view, 'transactions')) return;
    view.transactions.forEach(function (t) {
      var tr = el('tr');
      tr.id = 'tr-' + t.recno;
      [t.recno, t.date || '', t.time, t.number, t.nozzle, t.fuel, num(t.litres, 2), t.document]
        .forEach(function (v) { tr.appendChild(el('td', null, v)); });
      body.appendChild(tr);
    });
  }

  // One card a probe: a bar filled as far as the product stands against
  // the product plus the safe filling volume, water at its foot, alarms red.
  function tankBars(view) {
    var box = document.getElementById('tank-bars');
    box.replaceChildren();
    if (!view || !view.ok || !view.tanks) return;
    view.tanks.forEach(function (t) {
      var card = el('div', 'tank' + (t.alarms.length ? ' alarm' : '') + (t.read ? '' : ' unread'));
      card.id = 'tank-' + t.probe;
      card.appendChild(el('div', 'num', 'Zbiornik ' + t.probe));
      var gauge = el('div', 'gauge');
      var level = el('div', 'level');
      var fill = t.read && t.fill !== null ? Math.max(0, Math.min(1, t.fill)) : 0;
      level.style.height = (fill * 100).toFixed(1) + '%';
      card.dataset.fill = fill.toFixed(3);
      gauge.appendChild(level);
      if (t.read && t.water_l !== null && t.product_l !== null && t.ullage_l !== null &&
          t.product_l + t.ullage_l > 0) {
        var water = el('div', 'water');
        water.style.height = Math.min(100, 100 * t.water_l / (t.product_l + t.ullage_l)).toFixed(1) + '%';
        gauge.appendChild(water);
      }
      card.appendChild(gauge);
      if (t.read) {
        card.appendChild(el('div', 'vol', num(t.product_l, 0) + ' l' +
          (t.fill !== null ? ' (' + Math.round(t.fill * 100) + '%)' : '')));
        card.appendChild(el('div', 'lvl', num(t.product_mm, 1) + ' mm, woda ' + num(t.water_mm, 1) + ' mm'));
        if (t.temp_c !== null) card.appendChild(el('div', 'temp', num(t.temp_c, 1) + ' °C'));
      } else {
        card.appendChild(el('div', 'vol', t.status !== null ? 'status ' + t.status : 'brak odczytu'));
      }
      t.alarms.forEach(function (a) { card.appendChild(el('div', 'alarm-text', a)); });
      box.appendChild(card);
    });
  }

  function tanks(view) {
    var body = document.getElementById('tanks');
    body.replaceChildren();
    tankBars(view);
    if (problem(view, 'tanks')) return;
    view.rows.forEach(function (r) {
      var tr = el('tr');
      tr.appendChild(el('th', null, r.label));
      r.values.forEach(function (v) { if (v) tr.appendChild(el('td', null, v)); });
      body.appendChild(tr);
    });
  }

  function poll() {
    var p = document.getElementById('poll');
    if (written === null) { p.textContent = 'stan dystrybutorów: niedostępny'; return; }
    var age = Math.max(0, Math.round((Date.now() + offset - written) / 1000));
    p.textContent = 'ostatni zapis stanu: ' + new Date(written).toLocaleTimeString('pl-PL') +
      ' (' + age + ' s temu)';
  }

  function show(msg) {
    var data = JSON.parse(msg.data);
    offset = data.server_ms - Date.now();
    var v = data.views;
    written = v.poll && v.poll.ok ? v.poll.written_ms : null;
    dispensers(v.dispensers);
    transactions(v.transactions);
    tanks(v.tanks);
    poll();
    document.body.dataset.events = String(Number(document.body.dataset.events) + 1);
    document.body.dataset.version = String(data.version);
  }

  function start() {
    var link = document.getElementById('link');
    var source = new EventSource('/api/events');
    source.addEventListener('snapshot', show);
    source.onopen = function () { link.textContent = 'na żywo'; link.className = 'link up'; };
    source.onerror = function () { link.textContent = 'brak połączenia'; link.className = 'link down'; };
    setInterval(poll, 1000);
  }
  document.addEventListener('DOMContentLoaded', start);
})();
)JS";

const char* const kAppCss = R"CSS(body { margin: 0; font-family: sans-serif; background: #fff; color: #000; }
header { height: 40px; display: flex; align-items: center; gap: 16px; padding: 0 10px;
  background: #223; color: #fff; }
header h1 { font-size: 20px; margin: 0; }
section { padding: 0 10px; }
h2 { font-size: 16px; margin: 8px 0; }
.error { color: #a00; }
#dispensers { display: flex; flex-wrap: wrap; gap: 10px; }
.disp { box-sizing: border-box; width: 150px; height: 120px; padding: 4px; border: 1px solid #000;
  overflow: hidden; font-size: 13px; }
.disp .num { font-weight: bold; font-size: 16px; }
.disp.yellow { background: #ffdd00; }
.disp.green { background: #00aa00; }
.disp.red { background: #cc0000; color: #fff; }
.disp.white { background: #ffffff; }
.nozzle { margin-right: 6px; }
table { border-collapse: collapse; font-size: 13px; }
td, th { border: 1px solid #999; padding: 2px 6px; text-align: left; }
#tank-bars { display: flex; flex-wrap: wrap; gap: 10px; margin-bottom: 8px; }
.tank { box-sizing: border-box; width: 150px; padding: 4px; border: 1px solid #000; font-size: 13px; }
.tank .num { font-weight: bold; }
.tank .gauge { position: relative; height: 100px; margin: 4px 0; border: 1px solid #444;
  background: #eeeeee; }
.tank .level { position: absolute; left: 0; right: 0; bottom: 0; background: #2266bb; }
.tank .water { position: absolute; left: 0; right: 0; bottom: 0; background: #553311; }
.tank.alarm { background: #cc0000; color: #fff; }
.tank.unread { color: #777; }
.link.up { color: #8f8; }
.link.down { color: #f88; }
)CSS";

}  // namespace stacja::web
