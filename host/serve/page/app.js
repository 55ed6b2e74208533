// The live panel page: draws what the server's workers drew, sends the
// host variables and clicks the user makes, and shows what came back.
'use strict';

const CURSORS = { 1: ['e-resize', 'next (right arrow)'], 2: ['w-resize', 'previous (left arrow)'], 5: ['pointer', 'hand'] };
const TRACK_LIMIT = 1 << 20;  // bytes of a track file
const $ = (id) => document.getElementById(id);

const page = {
  state: null, window: null, zoom: 1, seq: 0,
  versions: new Map(),  // module -> version drawn
  layoutKey: '', controlsKey: '',
  pending: null, inFlight: false, changedAt: null,
  latencies: [], drawnAt: 0, flight: null, track: null, replay: null,
};
// For tests and for people at the console.
window.gaugehost = page;

function number(v) {
  if (v === 'NaN') return NaN;
  if (v === 'Infinity') return Infinity;
  if (v === '-Infinity') return -Infinity;
  return v;
}

function valueText(v) {
  if (Number.isNaN(v)) return 'nan';
  if (v === Infinity) return 'inf';
  if (v === -Infinity) return '-inf';
  return String(v);
}

async function api(method, path, params) {
  const query = new URLSearchParams(params || {}).toString();
  const response = await fetch(path + (query ? '?' + query : ''), {
    method, headers: method === 'POST' ? { 'X-Gaugehost': '1' } : {}, cache: 'no-store',
  });
  if (!response.ok) {
    let why = response.statusText;
    try { why = (await response.json()).error; } catch (e) { /* not JSON */ }
    throw new Error(why);
  }
  return response;
}

function status(text) { $('status').textContent = text; }

function currentWindow() {
  const windows = page.state.windows;
  return windows.find((w) => w.number === page.window) || windows[0];
}

function boxSize(box) {
  const m = page.state.modules[box.module];
  const w = box.width ?? (m.width || 120);
  const h = box.height ?? (box.width && m.width ? Math.max(1, Math.round(box.width * m.height / m.width)) : (m.height || 90));
  return [w, h];
}

function windowSize(win) {
  let w = 1, h = 1;
  if (win.bitmap) [w, h] = win.bitmap;
  else for (const box of win.boxes) {
    const [bw, bh] = boxSize(box);
    w = Math.max(w, box.x + bw + 16); h = Math.max(h, box.y + bh + 16);
  }
  if (win.width) { h = win.height ?? Math.max(1, Math.round(win.width * h / w)); w = win.width; }
  return [w, h];
}

function layout() {
  const win = currentWindow();
  const z = page.zoom;
  const [ww, wh] = windowSize(win);
  const panel = $('panel');
  panel.style.width = ww * z + 'px';
  panel.style.height = wh * z + 'px';
  panel.style.background = win.background || '#101113';
  panel.replaceChildren();
  if (win.bitmap) {
    const c = document.createElement('canvas');
    c.className = 'backdrop';
    c.style.cssText = 'position:absolute;inset:0;width:100%;height:100%';
    panel.append(c);
    drawPixels(c, api('GET', '/api/pixels/window/' + win.number));
  }
  page.versions.clear();
  for (const box of win.boxes) {
    const m = page.state.modules[box.module];
    const [w, h] = boxSize(box);
    const div = document.createElement('div');
    div.className = 'gauge';
    div.dataset.module = box.module;
    div.style.cssText = `left:${box.x * z}px;top:${box.y * z}px;width:${w * z}px;height:${h * z}px`;
    const label = document.createElement('div');
    label.className = 'label';
    label.textContent = `${m.file} ${m.info.gauge ? '(' + m.info.gauge + ')' : ''}`;
    const canvas = document.createElement('canvas');
    canvas.addEventListener('mousemove', (e) => hover(e, box, canvas));
    canvas.addEventListener('mouseleave', () => { $('hover').hidden = true; canvas.style.cursor = ''; });
    canvas.addEventListener('click', (e) => click(e, box, canvas));
    div.append(canvas, label);
    panel.append(div);
  }
  $('zoom-level').textContent = Math.round(z * 100) + '%';
}

async function drawPixels(canvas, responsePromise) {
  const bytes = await (await responsePromise).arrayBuffer();
  const view = new DataView(bytes);
  const w = view.getUint32(0, true), h = view.getUint32(4, true);
  if (canvas.width !== w) canvas.width = w;
  if (canvas.height !== h) canvas.height = h;
  canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(bytes, 8, w * h * 4), w, h), 0, 0);
}

async function refreshPictures() {
  const win = currentWindow();
  const jobs = [];
  for (const div of document.querySelectorAll('#panel .gauge')) {
    const index = Number(div.dataset.module);
    const m = page.state.modules[index];
    div.classList.toggle('failed', !!m.failed);
    let failure = div.querySelector('.failure');
    if (m.failed) {
      if (!failure) { failure = document.createElement('div'); failure.className = 'failure'; div.append(failure); }
      failure.textContent = `${m.file} failed: ${m.failed}`;
      continue;
    }
    if (failure) failure.remove();
    const key = `${m.build}:${m.version}`;
    if (page.versions.get(div) === key || !m.width) continue;
    page.versions.set(div, key);
    jobs.push(drawPixels(div.querySelector('canvas'), api('GET', `/api/pixels/module/${index}`, { v: key })));
  }
  await Promise.all(jobs);
  if (win) page.drawnAt = performance.now();
}

function controls() {
  const list = $('controls');
  const key = page.state.controls.map((c) => c.token + ':' + c.read_by.map((r) => r.module).join('+')).join(',');
  if (key !== page.controlsKey) {
    page.controlsKey = key;
    list.replaceChildren();
    for (const c of page.state.controls) list.append(controlRow(c));
  }
  for (const c of page.state.controls) {
    const row = list.querySelector(`[data-token="${c.token}"]`);
    const v = number(c.value);
    if (document.activeElement !== row.exact) row.exact.value = valueText(v);
    if (row.toggle) row.toggle.checked = v !== 0 && !Number.isNaN(v);
    if (row.slider && document.activeElement !== row.slider && Number.isFinite(v)) row.slider.value = v / c.per_unit;
    row.shown.textContent = Number.isFinite(v) ? (v / c.per_unit).toFixed(c.step < 1 ? 1 : 0) + (c.unit ? ' ' + c.unit : '') : valueText(v);
  }
}

function controlRow(c) {
  const row = document.createElement('div');
  row.className = 'control';
  row.dataset.token = c.token;
  const name = document.createElement('div');
  name.className = 'name';
  const readers = c.read_by.map((r) => `${r.module} (${r.how.join(', ')})`).join('; ');
  name.innerHTML = '<b></b> <small></small>';
  name.querySelector('b').textContent = `${c.label}`;
  name.querySelector('small').textContent = `token ${c.token}, read by ${readers}`;
  row.append(name);
  row.shown = document.createElement('span');
  if (c.toggle) {
    const label = document.createElement('label');
    row.toggle = document.createElement('input');
    row.toggle.type = 'checkbox';
    row.toggle.dataset.token = c.token;
    row.toggle.addEventListener('change', () => change({ [c.token]: row.toggle.checked ? 1 : 0 }));
    label.append(row.toggle, ' on');
    row.append(label);
  } else {
    row.slider = document.createElement('input');
    row.slider.type = 'range';
    row.slider.min = c.min; row.slider.max = c.max; row.slider.step = c.step;
    row.slider.dataset.token = c.token;
    row.slider.addEventListener('input', () => {
      const v = Number(row.slider.value) * c.per_unit;
      change({ [c.token]: c.whole ? Math.round(v) : v });
    });
    row.append(row.slider);
  }
  row.exact = document.createElement('input');
  row.exact.className = 'exact';
  row.exact.title = 'The exact value the host holds: any number, nan, inf or -inf';
  row.exact.dataset.token = c.token;
  row.exact.addEventListener('change', () => change({ [c.token]: row.exact.value.trim() }));
  row.append(row.shown, row.exact);
  return row;
}

// Values go out one request at a time; what changes meanwhile goes in the next.
function change(values) {
  page.pending = Object.assign(page.pending || {}, values);
  if (page.changedAt === null) page.changedAt = performance.now();
  if (!page.inFlight) send();
}

async function send() {
  page.inFlight = true;
  while (page.pending) {
    const values = page.pending, started = page.changedAt;
    page.pending = null; page.changedAt = null;
    const params = { since: page.seq };
    for (const [t, v] of Object.entries(values)) params[t] = typeof v === 'number' ? valueText(v) : v;
    try {
      take(await (await api('POST', '/api/set', params)).json());
      await refreshPictures();
      page.latencies.push(performance.now() - started);
      if (page.latencies.length > 2000) page.latencies.shift();
    } catch (e) { status('not set: ' + e.message); }
  }
  page.inFlight = false;
}

function areaAt(box, canvas, event) {
  const m = page.state.modules[box.module];
  const rect = canvas.getBoundingClientRect();
  const x = Math.floor((event.clientX - rect.left) * m.width / rect.width);
  const y = Math.floor((event.clientY - rect.top) * m.height / rect.height);
  const areas = (m.info.areas || []).filter((a) => a.child && x >= a.x && y >= a.y && x < a.x + a.width && y < a.y + a.height);
  return { x, y, area: areas[0], m, rect };
}

function hover(event, box, canvas) {
  const { x, y, area, m, rect } = areaAt(box, canvas, event);
  const outline = $('hover');
  const parents = (m.info.areas || []).filter((a) => !a.child && a.help);
  const help = area && area.help ? area.help : (parents[0] ? parents[0].help : 0);
  if (!area) {
    outline.hidden = true; canvas.style.cursor = '';
    $('mouse').innerHTML = `<b></b> at (${x}, ${y}): no mouse area` + (help ? `; help id 0x${help.toString(16).toUpperCase()}` : '');
    $('mouse').querySelector('b').textContent = m.file;
    return;
  }
  const stage = $('stage').getBoundingClientRect();
  const kx = rect.width / m.width, ky = rect.height / m.height;
  outline.style.left = rect.left - stage.left + $('stage').scrollLeft + area.x * kx + 'px';
  outline.style.top = rect.top - stage.top + $('stage').scrollTop + area.y * ky + 'px';
  outline.style.width = area.width * kx + 'px';
  outline.style.height = area.height * ky + 'px';
  outline.hidden = false;
  const [css, name] = CURSORS[area.cursor] || ['crosshair', 'shape ' + area.cursor];
  canvas.style.cursor = css;
  const action = area.event ? `sends event 0x${area.event.toString(16).toUpperCase()}` : 'calls the gauge\'s mouse function';
  $('mouse').innerHTML = '<b></b>';
  $('mouse').querySelector('b').textContent = m.file;
  $('mouse').append(` at (${x}, ${y}): area (${area.x}, ${area.y}, ${area.width} x ${area.height}), cursor ${area.cursor} (${name}), ` +
    `help id ${help ? '0x' + help.toString(16).toUpperCase() : 'none'}, flags 0x${area.flags.toString(16).toUpperCase()}; a click ${action}`);
}

async function click(event, box, canvas) {
  const { x, y } = areaAt(box, canvas, event);
  try {
    take(await (await api('POST', '/api/click', { module: box.module, x, y, since: page.seq })).json());
    await refreshPictures();
  } catch (e) { status('click refused: ' + e.message); }
}

function eventsLog(events) {
  const body = $('events').querySelector('tbody');
  for (const e of events) {
    const tr = document.createElement('tr');
    const m = page.state.modules[e.module];
    for (const text of [e.time.toFixed(2), m ? m.file : e.module, '0x' + e.id.toString(16).toUpperCase(), `${e.value} (${e.value | 0})`,
      e.from_module ? 'gauge' : 'host, for a mouse area']) {
      const td = document.createElement('td'); td.textContent = text; tr.append(td);
    }
    body.prepend(tr);
  }
  while (body.children.length > 500) body.lastChild.remove();
}

function take(state) {
  const first = !page.state;
  page.state = state;
  if (state.events.length) { eventsLog(state.events.filter((e) => e.seq > page.seq)); page.seq = state.seq; }
  else page.seq = Math.max(page.seq, state.seq);
  if (first || page.window === null) page.window = state.windows[0].number;
  const select = $('window');
  const windowsKey = state.windows.map((w) => w.number + w.title).join('|');
  if (select.dataset.key !== windowsKey) {
    select.dataset.key = windowsKey;
    select.replaceChildren(...state.windows.map((w) => new Option(`${String(w.number).padStart(2, '0')} ${w.title}${w.visible ? '' : ' (hidden)'}`, w.number)));
    select.value = page.window;
    const traceSelect = $('trace-module');
    traceSelect.replaceChildren(...state.modules.map((m) => new Option(m.file, m.index)));
  }
  const key = page.window + '|' + page.zoom + '|' + currentWindow().boxes.map((b) => b.module + ':' + boxSize(b).join('x') + ':' + b.x).join(',');
  if (key !== page.layoutKey) { page.layoutKey = key; layout(); }
  controls();
  $('notes').replaceChildren(...state.notes.concat(state.problems.map((p) => `${p[0]}: ${p.slice(1).join('; ')}`)).map((n) => {
    const li = document.createElement('li'); li.textContent = n; return li;
  }));
  const texts = state.modules.filter((m) => m.texts.length).map((m) => `${m.file}: ${m.texts.map((t) => JSON.stringify(t)).join(' ')}`);
  const failed = state.modules.filter((m) => m.failed).length;
  status(`${state.modules.length} modules${failed ? `, ${failed} failed` : ''} · builds ${state.modules.map((m) => m.build).join('/')} · ${texts.join(' · ')}`);
}

async function poll() {
  if (!page.inFlight) {
    try {
      take(await (await api('GET', '/api/state', { since: page.seq })).json());
      await refreshPictures();
    } catch (e) { status('server not answering: ' + e.message); }
  }
  setTimeout(poll, 300);
}

function value(token) {
  const c = page.state.controls.find((x) => x.token === token);
  return c ? number(c.value) : 0;
}

// The aircraft moves from where it is along its heading; steering is the
// heading slider.
function fly() {
  if (page.flight) { clearInterval(page.flight.timer); page.flight = null; $('fly').classList.remove('on'); $('fly').textContent = 'Fly'; return; }
  const lat = page.state.controls.find((c) => c.token === 71), lon = page.state.controls.find((c) => c.token === 72);
  if (!lat || !lon) { $('flight-state').textContent = 'no gauge reads a position'; return; }
  let last = performance.now();
  page.flight = { timer: setInterval(() => {
    const now = performance.now();
    const hours = (now - last) / 3600000 * Number($('speedup').value || 1);
    last = now;
    const miles = Number($('speed').value) * hours;
    const heading = value(86) * Math.PI / 180;
    let latMin = value(71) / lat.per_unit, lonMin = value(72) / lon.per_unit;
    latMin += miles * Math.cos(heading);
    lonMin += miles * Math.sin(heading) / Math.max(0.01, Math.cos(latMin / 60 * Math.PI / 180));
    for (const c of page.state.controls) if (c.token === 71) c.value = latMin * lat.per_unit; else if (c.token === 72) c.value = lonMin * lon.per_unit;
    change({ 71: latMin * lat.per_unit, 72: lonMin * lon.per_unit });
    $('flight-state').textContent = `${(latMin / 60).toFixed(4)}°, ${(lonMin / 60).toFixed(4)}°`;
  }, 100) };
  $('fly').classList.add('on'); $('fly').textContent = 'Stop';
}

function readTrack(file) {
  $('replay').disabled = true;
  if (file.size > TRACK_LIMIT) { $('track-state').textContent = `too large (${file.size} bytes; at most ${TRACK_LIMIT})`; return; }
  file.text().then((text) => {
    const rows = [];
    for (const line of text.split(/\r?\n/)) {
      const f = line.split(',').map((x) => Number(x.trim()));
      if (f.length < 4 || f.slice(0, 4).some((x) => !Number.isFinite(x))) continue;
      rows.push(f);
      if (rows.length >= 100000) break;
    }
    page.track = rows;
    $('track-state').textContent = rows.length ? `${rows.length} points over ${(rows[rows.length - 1][0] - rows[0][0]).toFixed(0)} s` : 'no points read';
    $('replay').disabled = rows.length === 0;
  });
}

function replay() {
  if (page.replay) { clearTimeout(page.replay); page.replay = null; $('replay').textContent = 'Replay'; return; }
  const lat = page.state.controls.find((c) => c.token === 71), lon = page.state.controls.find((c) => c.token === 72);
  const k71 = lat ? lat.per_unit : 1852.1759259259259, k72 = lon ? lon.per_unit : 2 ** 48 / 21600;
  const rows = page.track, t0 = rows[0][0], start = performance.now();
  let i = 0;
  const step = () => {
    const [t, la, lo, hd] = rows[i];
    change({ 71: la * 60 * k71, 72: lo * 60 * k72, 86: hd });
    $('track-state').textContent = `point ${i + 1} of ${rows.length}, ${t - t0} s`;
    if (++i >= rows.length) { page.replay = null; $('replay').textContent = 'Replay'; return; }
    page.replay = setTimeout(step, Math.max(0, (rows[i][0] - t0) * 1000 - (performance.now() - start)));
  };
  $('replay').textContent = 'Stop';
  step();
}

function setZoom(z) { page.zoom = Math.min(8, Math.max(0.25, z)); take(page.state); refreshPictures(); }

$('zoom-in').addEventListener('click', () => setZoom(page.zoom * 1.25));
$('zoom-out').addEventListener('click', () => setZoom(page.zoom / 1.25));
$('window').addEventListener('change', () => { page.window = Number($('window').value); take(page.state); refreshPictures(); });
$('fly').addEventListener('click', fly);
$('track').addEventListener('change', () => $('track').files[0] && readTrack($('track').files[0]));
$('replay').addEventListener('click', replay);
$('trace-load').addEventListener('click', async () => {
  const r = await (await api('GET', '/api/trace', { module: $('trace-module').value })).json();
  $('trace').textContent = r.trace || '(no calls)';
});
poll();
