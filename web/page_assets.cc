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

  function tanks(view) {
    var body = document.getElementById('tanks');
    body.replaceChildren();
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
.link.up { color: #8f8; }
.link.down { color: #f88; }
)CSS";

}  // namespace stacja::web
