// The live panel of `gaugehost serve` in a real browser: Debian's chromium
// driven by playwright-core, against the four modules of a dist folder.
//
//   node tests/browser/serve.test.mjs GAUGEHOST_COMMAND... DIST_DIR [FIXTURES_DIR]
//
// e.g. node tests/browser/serve.test.mjs ./tools/wine-run build/windows/host/gaugehost.exe dist build/windows/fixtures
// or   node tests/browser/serve.test.mjs build/native/host/gaugehost build/native/gauges build/native/fixtures
// Exits non-zero when any check fails. The time from a changed value to the
// new picture on screen, and the pictures per second while a slider is
// dragged, go to build/browser-test/latency.txt; with FIXTURES_DIR, once more
// with a module that prints, one that hangs and one that crashes on the page.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const out = path.join(root, 'build', 'browser-test');
const args = process.argv.slice(2);
if (args.length < 2) {
  console.error('usage: node serve.test.mjs GAUGEHOST_COMMAND... DIST_DIR');
  process.exit(2);
}
// The fixtures' folder, when the last argument is one (it holds the
// printing module).
const last = args[args.length - 1];
const fixtures = args.length >= 3 && ['.gau', '.so'].some((e) => fs.existsSync(path.join(last, 'hostile_callback_print' + e)))
  ? args.pop() : null;
const dist = args.pop();
const command = args;
const MODULES = ['merrowdial', 'ostrevane', 'rockets', 'wayhelm'];
const extension = fs.existsSync(path.join(dist, 'wayhelm.gau')) ? '.gau' : '.so';

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
}

async function until(what, test, seconds = 30) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

function percentile(list, q) {
  const sorted = list.slice().sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

function pngSize(file) {
  const b = fs.readFileSync(file);
  return [b.readUInt32BE(16), b.readUInt32BE(20)];
}

// This test's host, its paths made whole, for running in another folder.
const program = command.map((w) => (w.includes('/') ? path.resolve(root, w) : w));

// `gaugehost serve ARGS...` run in `folder`: the process, what it says so
// far, and the address it serves once it says it.
function startServer(args, folder) {
  const child = spawn(program[0], [...program.slice(1), 'serve', ...args, '--port', '0'],
    { cwd: path.join(root, folder), stdio: ['ignore', 'pipe', 'pipe'] });
  const served = { child, output: '' };
  child.stdout.on('data', (d) => { served.output += d; });
  child.stderr.on('data', (d) => { served.output += d; });
  served.address = () => until('the server', () => (served.output.match(/on (http:\/\/127\.0\.0\.1:\d+\/)/) || [])[1], 120);
  return served;
}

// A command line the page gave, run in `folder` by this test's host: the
// size of the picture it wrote.
async function runCopied(line, folder) {
  const words = line.split(' ');
  if (words[0] !== 'gaugehost' || words.some((w) => w.startsWith("'"))) throw new Error(`not a plain command: ${line}`);
  const output = path.join(root, folder, words[words.length - 1]);
  fs.rmSync(output, { force: true });
  const child = spawn(program[0], [...program.slice(1), ...words.slice(1)], { cwd: path.join(root, folder), stdio: ['ignore', 'pipe', 'pipe'] });
  let said = '';
  child.stdout.on('data', (d) => { said += d; });
  child.stderr.on('data', (d) => { said += d; });
  const code = await new Promise((r) => child.on('close', r));
  if (code !== 0 || !fs.existsSync(output)) throw new Error(`${line}: exit ${code}: ${said.slice(-500)}`);
  return pngSize(output);
}

// The figures of a page: from a changed value to its picture on screen, 60
// changes of the flap slider one at a time; the pictures per second the flap
// gauge shows while its slider is dragged for 5 s; and the server's own part.
async function measure(page, label) {
  const flapIndex = (await page.evaluate(() => window.gaugehost.state)).modules.findIndex((m) => m.file.startsWith('merrowdial'));
  await page.evaluate(() => { window.gaugehost.latencies.length = 0; window.gaugehost.serverTimes.length = 0; window.gaugehost.arrivals.length = 0; window.gaugehost.postTimes.length = 0; });
  for (let i = 0; i < 60; i++) {
    const n = await page.evaluate(() => window.gaugehost.latencies.length);
    await page.locator('input[type=range][data-token="329"]').fill(String((i * 997) % 16384));
    await until('the picture', async () => (await page.evaluate(() => window.gaugehost.latencies.length)) > n, 30);
  }
  const times = await page.evaluate(() => window.gaugehost.latencies.slice());
  const server = await page.evaluate(() => window.gaugehost.serverTimes.slice());
  const arrivals = await page.evaluate(() => window.gaugehost.arrivals.slice());
  const posts = await page.evaluate(() => window.gaugehost.postTimes.slice());
  const m = (await page.evaluate(() => window.gaugehost.state)).modules[flapIndex];

  // A drag: the mouse on the slider's thumb, to and fro for 5 s.
  const slider = page.locator('input[type=range][data-token="329"]');
  const box = await slider.boundingBox();
  const y = box.y + box.height / 2;
  await page.mouse.move(box.x + 2, y);
  await page.mouse.down();
  const before = await page.evaluate((i) => window.gaugehost.framesDrawn.get(i) || 0, flapIndex);
  await page.evaluate(() => { window.gaugehost.latencies.length = 0; });
  const start = Date.now();
  let step = 0;
  while (Date.now() - start < 5000) {
    const t = (step++ % 100) / 100;
    await page.mouse.move(box.x + 2 + (box.width - 4) * (t < 0.5 ? 2 * t : 2 - 2 * t), y);
  }
  const seconds = (Date.now() - start) / 1000;
  await page.mouse.up();
  const after = await page.evaluate((i) => window.gaugehost.framesDrawn.get(i) || 0, flapIndex);
  const dragged = await page.evaluate(() => window.gaugehost.latencies.slice());
  const line = `${label} (${command.join(' ')}): value to picture on screen, flap slider, ${times.length} changes: ` +
    `median ${percentile(times, 0.5).toFixed(1)} ms, 95th percentile ${percentile(times, 0.95).toFixed(1)} ms ` +
    `(its picture on the page, before the screen's next frame: median ${percentile(arrivals, 0.5)?.toFixed(1)} ms); ` +
    `while dragged ${seconds.toFixed(1)} s: ${((after - before) / seconds).toFixed(1)} pictures per second, ` +
    `median ${percentile(dragged, 0.5)?.toFixed(1)} ms to screen (${step} mouse moves); ` +
    `set answered to the page in median ${percentile(posts, 0.5).toFixed(2)} ms, by the server in ${percentile(server, 0.5).toFixed(2)} ms; last flap frame: queued ${m.timing.queued_ms.toFixed(2)} ms, ` +
    `worker round trip ${m.timing.round_trip_ms.toFixed(2)} ms (update ${m.timing.update_ms.toFixed(2)} ms, draw ${m.timing.draw_ms.toFixed(2)} ms); ` +
    `${new Date().toISOString()}`;
  console.log(line);
  fs.appendFileSync(path.join(out, 'latency.txt'), line + '\n');
  return { times, perSecond: (after - before) / seconds };
}

// The modules are served from a folder of our own, so that one can be
// "rebuilt" under the server's eyes; named relative to the tree, as a
// Windows program under wine reads a relative path as it is.
fs.mkdirSync(out, { recursive: true });
const work = path.relative(root, fs.mkdtempSync(path.join(out, 'serve-')));
const files = [];
for (const m of MODULES) {
  fs.copyFileSync(path.join(dist, m + extension), path.join(root, work, m + extension));
  const bitmaps = path.join(dist, m + '.bitmaps');
  if (fs.existsSync(bitmaps)) fs.cpSync(bitmaps, path.join(root, work, m + '.bitmaps'), { recursive: true });
  files.push(path.join(work, m + extension));
}

const server = startServer([...files, '--timeout', '20'], '.');
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'gaugehost-chromium-'));
let context;
let other;
let secondServer = null;
let panelServer = null;
try {
  const address = await server.address();
  console.log(`server at ${address}`);
  context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium', headless: true, viewport: { width: 1500, height: 900 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const page = await context.newPage();
  const consoleErrors = [];
  page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
  page.on('pageerror', (e) => consoleErrors.push(String(e)));
  await page.goto(address);

  const state = () => page.evaluate(() => window.gaugehost.state);
  const index = async (name) => (await state()).modules.findIndex((m) => m.file.startsWith(name));
  await until('four drawn gauges', async () => {
    const s = await state();
    return s && s.modules.length === 4 && s.modules.every((m) => m.width > 0) &&
      (await page.locator('#panel .gauge canvas').count()) === 4;
  }, 60);
  check(true, 'the page shows the four gauges');
  const pixels = (i) => page.evaluate((i) => {
    const c = document.querySelector(`#panel .gauge[data-module="${i}"] canvas`);
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let hash = 0, red = 0;
    for (let k = 0; k < d.length; k += 4) {
      hash = (hash * 31 + d[k] * 7 + d[k + 1] * 3 + d[k + 2]) | 0;
      if (d[k] > 120 && d[k] > 2 * d[k + 1] && d[k] > 2 * d[k + 2]) red++;
    }
    return { hash, red };
  }, i);
  const flap = await index('merrowdial'), nav = await index('wayhelm');
  const tokens = (await state()).controls.map((c) => c.token);
  check([1, 10, 71, 72, 86, 329, 359].every((t) => tokens.includes(t)), `a control for every token read: ${tokens}`);

  // The flap needle moves with the slider.
  const before = await pixels(flap);
  await page.locator('input[type=range][data-token="329"]').fill('12000');
  await until('the needle to move', async () => (await pixels(flap)).hash !== before.hash);
  check(true, 'the flap slider moves the needle');

  // The light switch lights the face.
  const dark = await pixels(flap);
  await page.locator('input[type=checkbox][data-token="10"]').check();
  const lit = await until('the lit face', async () => {
    const p = await pixels(flap);
    return p.red > dark.red + 500 ? p : null;
  });
  check(lit.red > dark.red + 500, `the light switch shows the lit face (${dark.red} -> ${lit.red} red pixels)`);

  // The navigator's buttons, clicked where its background has them.
  const clickAt = async (i, x, y) => {
    const canvas = page.locator(`#panel .gauge[data-module="${i}"] canvas`);
    const box = await canvas.boundingBox();
    const m = (await state()).modules[i];
    await canvas.hover({ position: { x: (x + 0.5) * box.width / m.width, y: (y + 0.5) * box.height / m.height } });
    await page.mouse.down();
    await page.mouse.up();
  };
  const name = async () => (await state()).modules[nav].texts[1];
  const first = await name();
  await clickAt(nav, 15, 99);  // power
  await clickAt(nav, 110, 99);  // next
  const second = await until('a new waypoint name', async () => ((await name()) !== first ? name() : null));
  check(second !== first, `the next button changes the name (${first.trim()} -> ${second.trim()})`);
  const rows = await until('events in the log', async () => {
    const n = await page.locator('#events tbody tr').filter({ hasText: '0x10000' }).count();
    return n >= 2 ? n : null;
  });
  check(rows >= 2, `the log shows the navigator's key events (${rows} rows of 0x10000)`);
  await clickAt(nav, 75, 99);
  await page.mouse.move(5, 5);
  await clickAt(nav, 105, 95);
  const hover = await page.locator('#mouse').textContent();
  check(/cursor 1 \(next/.test(hover), `hovering shows the area's cursor: ${hover.slice(0, 80)}...`);

  // Flight: north from where it is, toward the first waypoints in the north.
  await page.locator('input.exact[data-token="86"]').fill('0');
  await page.locator('input.exact[data-token="86"]').press('Enter');
  await page.locator('#speed').fill('600');
  await page.locator('#speedup').fill('600');
  const distance = async () => Number((await state()).modules[nav].texts[0]);
  const start = await distance();
  await page.locator('#fly').click();
  await page.waitForTimeout(2500);
  await page.locator('#fly').click();
  const end = await until('the distance to settle', async () => distance(), 10);
  check(end < start - 20, `flying counts the distance down (${start} -> ${end})`);

  // Rebuilt on disk: loaded again, the values kept.
  const buildBefore = (await state()).modules[flap].build;
  const flapFile = path.join(root, files[MODULES.indexOf('merrowdial')]);
  fs.writeFileSync(flapFile, fs.readFileSync(flapFile));
  const reloaded = await until('the module loaded again', async () => {
    const m = (await state()).modules[flap];
    return m.build > buildBefore && m.version > 0 ? m : null;
  }, 120);
  const kept = (await state()).controls.find((c) => c.token === 329).value;
  check(reloaded.build === buildBefore + 1 && kept === 12000, `a rebuilt module is loaded again (build ${reloaded.build}), flap still ${kept}`);
  const logged = await until('the reload logged', async () => {
    const text = await page.locator('#reloads').textContent();
    return text.includes(`merrowdial${extension}: build ${reloaded.build} loaded`) ? text : null;
  });
  check(true, `the reload is logged with its build number (${logged.trim().split('\n')[0]})`);
  // A rebuilt file that does not load: the last good build goes on, and the
  // gauge says why beside it; the good file loads again.
  const good = fs.readFileSync(flapFile);
  fs.writeFileSync(flapFile, 'not a module');
  const gaugeNote = (p, i) => p.evaluate((i) => document.querySelector(`#panel .gauge[data-module="${i}"] .failure`)?.textContent || '', i);
  const refused = await until('the refused rebuild beside its gauge', async () => {
    const t = await gaugeNote(page, flap);
    return /the rebuilt file was not loaded/.test(t) ? t : null;
  }, 120);
  const refusedLogged = (await page.locator('#reloads').textContent()).includes('the rebuilt file was not loaded');
  fs.writeFileSync(flapFile, good);
  await until('the good build again', async () => (await state()).modules[flap].build === reloaded.build + 1, 120);
  check(refusedLogged && !(await gaugeNote(page, flap)), `a refused rebuild says why beside its gauge and in the log (${refused.slice(0, 90)}…)`);

  const figures = await measure(page, 'four gauges');
  check(figures.times.length === 60 && figures.perSecond > 0, `the page measured its latency and drew while dragged`);
  await page.screenshot({ path: path.join(out, 'serve.png') });

  // What an author does next: zoom in whole steps, read a pixel, see every
  // mouse area, drive it all from the keyboard, keep it in the address.
  await page.locator('#zoom-in').click();
  await page.locator('#zoom-in').click();
  const flapCanvas = page.locator(`#panel .gauge[data-module="${flap}"] canvas`);
  const flapModule = (await state()).modules[flap];
  const zoomed = await flapCanvas.boundingBox();
  const rendering = await flapCanvas.evaluate((c) => getComputedStyle(c).imageRendering);
  check(await page.locator('#zoom-level').textContent() === '3x' && Math.round(zoomed.width) === 3 * flapModule.width &&
    rendering === 'pixelated', `zoom in whole steps, pixelated (${Math.round(zoomed.width)} px for ${flapModule.width}, ${rendering})`);
  await flapCanvas.hover({ position: { x: 3 * 100 + 1, y: 3 * 10 + 1 } });
  const readout = await page.locator('#pixel').textContent();
  check(/^\(100, 10\) #[0-9a-f]{6}$/.test(readout), `the pixel under the pointer and its colour: ${readout}`);
  await page.locator('#areas-toggle').click();
  const areas = (await state()).modules.reduce((n, m) => n + (m.info.areas || []).filter((a) => a.child).length, 0);
  const outlined = await page.locator('#panel.areas .gauge .area').count();
  check(areas > 0 && outlined === areas, `every mouse area outlined (${outlined} of ${areas})`);
  await page.screenshot({ path: path.join(out, 'serve-areas.png') });
  const navRows = () => page.locator('#events tbody tr').filter({ hasText: '0x10000' }).count();
  const rowsBefore = await navRows();
  const nextArea = page.locator(`#panel .gauge[data-module="${nav}"] .area`).nth(2);
  await nextArea.focus();
  await page.keyboard.press('Enter');
  await until('a key event from the keyboard', async () => (await navRows()) > rowsBefore);
  check(true, `a mouse area clicked from the keyboard (${await nextArea.getAttribute('aria-label')})`);
  const named = await page.locator('#events tbody tr').filter({ hasText: '0x10000 (65536) navigator button' }).count();
  check(named > 0, `the log names each event, in hex and decimal (${named} rows)`);
  await page.locator('#events-pause').click();
  const shownPaused = await navRows();
  await nextArea.focus();
  await page.keyboard.press('Enter');
  await until('an event held while paused', async () => /1 held/.test(await page.locator('#events-held').textContent()));
  const stillShown = await navRows();
  await page.locator('#events-pause').click();
  const resumed = await until('the held event shown', async () => ((await navRows()) > shownPaused ? navRows() : null));
  check(stillShown === shownPaused && resumed === shownPaused + 1, `a paused log holds new events and shows them on resume (${shownPaused} -> ${resumed})`);
  await page.locator('#events-module').selectOption(`merrowdial${extension}`);
  const otherRows = await navRows();
  await page.locator('#events-module').selectOption('');
  await page.locator('#events-filter').fill('navigator');
  const filtered = await page.locator('#events tbody tr').count();
  await page.locator('#events-filter').fill('');
  await page.locator('#events-clear').click();
  const cleared = await page.locator('#events tbody tr').count();
  check(otherRows === 0 && filtered === resumed && cleared === 0,
    `the log filtered by module (${otherRows} navigator rows under merrowdial) and by name (${filtered}), and cleared (${cleared})`);
  const flapSlider = page.locator('input[type=range][data-token="329"]');
  await flapSlider.focus();
  await page.keyboard.press('End');
  await until('the flap at its end', async () => (await state()).controls.find((c) => c.token === 329).value === 16383);
  await page.keyboard.press('PageDown');
  const paged = await until('a tenth of the range down', async () => {
    const v = (await state()).controls.find((c) => c.token === 329).value;
    return v < 16383 ? v : null;
  });
  check(Math.abs(paged - (16383 - 1638.3)) < 2, `End, then PageDown a tenth of the range (${paged})`);
  const unlabelled = await page.locator('#controls input:not([aria-label])').count();
  check(unlabelled === 0, `every control has a label for a screen reader (${unlabelled} without)`);
  await page.locator('#copy-command').click();
  const copied = await page.evaluate(() => window.gaugehost.copied);
  const flapLine = copied.split('\n').find((l) => l.includes('merrowdial'));
  const drawn = await runCopied(flapLine, work);
  check(new RegExp(`gaugehost render merrowdial\\${extension} .*--set flap_position=${paged}`).test(copied) && /--scale 3 -o merrowdial\.png/.test(copied) &&
    drawn.join('x') === `${3 * flapModule.width}x${3 * flapModule.height}`, `copy as command, run: ${flapLine} (${drawn.join('x')})`);
  check(/^latency \d+\.\d ms$/.test(await page.locator('#latency').textContent()), 'the latency is shown');
  // Saved pictures, at the zoom shown: the flap gauge and the window.
  const saved = async (button) => {
    const [download] = await Promise.all([page.waitForEvent('download'), button.click()]);
    return { name: download.suggestedFilename(), size: pngSize(await download.path()) };
  };
  const gaugePng = await saved(page.locator(`#panel .gauge[data-module="${flap}"] .label .save`));
  const win = (await state()).windows[0];
  const windowPng = await saved(page.locator('#save-window'));
  check(gaugePng.name === 'merrowdial-3x.png' && gaugePng.size.join('x') === `${3 * flapModule.width}x${3 * flapModule.height}` &&
    windowPng.size.join('x') === `${3 * win.width}x${3 * win.height}`,
    `save PNG of a gauge (${gaugePng.name} ${gaugePng.size.join('x')}) and of the window (${windowPng.name} ${windowPng.size.join('x')})`);
  // Two variables animated at once: the flap once over 1.5 s, the rockets
  // again and again.
  const drawnBefore = await page.evaluate((i) => window.gaugehost.framesDrawn.get(i) || 0, flap);
  const animate = async (token, from, to, period, loop) => {
    await page.locator('#animate-token').selectOption(String(token));
    await page.locator('#animate-from').fill(String(from));
    await page.locator('#animate-to').fill(String(to));
    await page.locator('#animate-period').fill(String(period));
    await page.locator('#animate-loop').setChecked(loop);
    await page.locator('#animate-start').click();
  };
  await animate(359, 0, 99, 1, true);
  await animate(329, 0, 16383, 1.5, false);
  const both = await page.locator('#animations li').count();
  await until('the flap animation to end', async () =>
    (await state()).controls.find((c) => c.token === 329).value === 16383 && (await page.locator('#animations li').count()) === 1);
  const drawnDuring = (await page.evaluate((i) => window.gaugehost.framesDrawn.get(i) || 0, flap)) - drawnBefore;
  await page.locator('#animations li button').click();
  check(both === 2 && drawnDuring >= 5 && (await page.locator('#animations li').count()) === 0,
    `two variables animated at once, the flap drawn ${drawnDuring} times on its way to its end, the loop stopped`);
  // The address follows the page within half a second.
  await page.waitForTimeout(700);
  const link = page.url();
  const flapSet = (await state()).controls.find((c) => c.token === 329).value;
  const restored = await context.newPage();
  await restored.goto(link);
  await until('the restored page', async () => {
    const s = await restored.evaluate(() => window.gaugehost.state);
    return s && (await restored.locator('#zoom-level').textContent()) === '3x' &&
      s.controls.find((c) => c.token === 329).value === flapSet;
  });
  check(true, `the address keeps the zoom and the values (${link.split('#')[1]})`);
  await restored.close();
  // A link may name the variables as the command line does, a unit with one.
  const linked = await context.newPage();
  await linked.goto(link.split('#')[0] + '#Rocket%20Count=42&heading=1.5deg&z=2');
  const linkedValues = await until('the values a link names', async () => {
    const s = await linked.evaluate(() => window.gaugehost.state);
    const value = (token) => s && (s.controls.find((c) => c.token === token) || {}).value;
    return value(359) === 42 && value(86) === 1.5 ? `359=${value(359)}, 86=${value(86)}` : null;
  });
  // Written back by token, the value as the link gave it.
  await linked.waitForTimeout(700);
  const rewritten = linked.url().split('#')[1];
  check(/(^|&)t359=42(&|$)/.test(rewritten) && /(^|&)t86=1\.5deg(&|$)/.test(rewritten),
    `a link names variables by name and unit (${linkedValues}; written back as ${rewritten})`);
  await linked.close();
  await page.locator('#areas-toggle').click();
  await page.locator('#zoom-out').click();
  await page.locator('#zoom-out').click();

  // Another site's page cannot drive the tool.
  other = http.createServer((req, res) => {
    res.setHeader('Content-Type', 'text/html');
    res.end(`<script>fetch(${JSON.stringify(address + 'api/set?329=1')}, {method: 'POST', headers: {'X-Gaugehost': '1'}})
      .then((r) => { document.title = 'status ' + r.status; }, () => { document.title = 'refused'; });</script>`);
  });
  await new Promise((r) => other.listen(0, '127.0.0.1', r));
  const evil = await context.newPage();
  await evil.goto(`http://localhost:${other.address().port}/`);
  const title = await until('the other page', async () => ((await evil.title()) ? evil.title() : null));
  await evil.close();
  const flapNow = (await state()).controls.find((c) => c.token === 329).value;
  check(title === 'refused' && flapNow !== 1, `a page of another origin is refused (${title}; flap ${flapNow})`);
  const rebound = await new Promise((resolve) => {
    http.get(address + 'api/state', { headers: { Host: 'attacker.example:80' } }, (r) => { r.resume(); resolve(r.statusCode); })
      .on('error', () => resolve(0));
  });
  check(rebound === 403, `a request naming another host is refused (${rebound})`);

  // A panel file's window: the command that draws it again is the panel
  // command for that window, with its values, run here beside the modules.
  fs.cpSync(path.join(root, 'docs', 'example-panel'), path.join(root, work, 'panel'), { recursive: true });
  panelServer = startServer(['panel/panel.cfg', '--modules', '.', '--timeout', '20'], work);
  const panelPage = await context.newPage();
  panelPage.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
  panelPage.on('pageerror', (e) => consoleErrors.push(String(e)));
  await panelPage.goto(await panelServer.address());
  const compass = await until('the compass drawn', async () => {
    const s = await panelPage.evaluate(() => window.gaugehost.state);
    return s && s.windows.length === 2 && s.modules.every((m) => m.width > 0) ? s : null;
  }, 120);
  await panelPage.locator('#window').selectOption('1');
  await panelPage.locator('#zoom-in').click();
  const heading = compass.controls.find((c) => c.read_by.some((r) => r.module.startsWith('ostrevane')));
  await panelPage.locator(`input.exact[data-token="${heading.token}"]`).fill('90');
  await panelPage.locator(`input.exact[data-token="${heading.token}"]`).press('Enter');
  await until('the value held', async () =>
    (await panelPage.evaluate(() => window.gaugehost.state)).controls.find((c) => c.token === heading.token).value === 90);
  await panelPage.locator('#copy-command').click();
  const panelLine = await panelPage.evaluate(() => window.gaugehost.copied);
  const panelDrawn = await runCopied(panelLine, work);
  const compassWindow = compass.windows.find((w) => w.number === 1);
  // Named as the shared table names it.
  const headingName = Object.keys(compass.variables).find((k) => compass.variables[k].token === heading.token);
  check(panelLine.startsWith('gaugehost panel panel/panel.cfg --window 1 --modules . ') && panelLine.includes(`--set ${headingName}=90 `) &&
    panelDrawn.join('x') === `${2 * compassWindow.width}x${2 * compassWindow.height}`, `copy as command for a panel file's window, run: ${panelLine} (${panelDrawn.join('x')})`);
  await panelPage.close();
  panelServer.child.kill();

  check(consoleErrors.length === 0, `no errors in the browser console${consoleErrors.length ? ': ' + consoleErrors.join(' | ') : ''}`);

  if (fixtures) {
    // The same page with a module that prints at every call, one whose
    // callback never returns and one that crashes: each fails or works
    // alone, and the real gauges keep their pace.
    const ext = fs.existsSync(path.join(fixtures, 'hostile_callback_print.gau')) ? '.gau' : '.so';
    // The hanging one from our folder, to be rebuilt there.
    const hanging = path.join(work, 'hostile_callback_loop' + ext);
    fs.copyFileSync(path.join(fixtures, 'hostile_callback_loop' + ext), path.join(root, hanging));
    const loopBitmaps = path.join(fixtures, 'hostile_callback_loop.bitmaps');
    if (fs.existsSync(loopBitmaps)) fs.cpSync(loopBitmaps, path.join(root, work, 'hostile_callback_loop.bitmaps'), { recursive: true });
    const bad = [path.relative(root, path.join(fixtures, 'hostile_callback_print' + ext)), hanging,
      path.relative(root, path.join(fixtures, 'broken_crash' + ext))];
    secondServer = startServer([...files, ...bad, '--timeout', '5'], '.');
    const address2 = await secondServer.address();
    const page2 = await context.newPage();
    page2.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
    page2.on('pageerror', (e) => consoleErrors.push(String(e)));
    await page2.goto(address2);
    const state2 = () => page2.evaluate(() => window.gaugehost.state);
    const settled = await until('the real gauges drawn and the bad ones settled', async () => {
      const s = await state2();
      if (!s || s.modules.length !== 7) return null;
      const real = s.modules.filter((m) => MODULES.some((n) => m.file.startsWith(n)));
      const failed = s.modules.filter((m) => m.failed).map((m) => m.file);
      return real.every((m) => m.width > 0) && failed.length === 2 ? s : null;
    }, 120);
    const byFile = (name) => settled.modules.find((m) => m.file.startsWith(name));
    check(/crashed/.test(byFile('broken_crash').failed) && /did not answer/.test(byFile('hostile_callback_loop').failed) &&
      !byFile('hostile_callback_print').failed,
      `the crash and the hang fail alone, the printing gauge works (${byFile('broken_crash').failed}; ${byFile('hostile_callback_loop').failed})`);
    check(await page2.locator('#panel .gauge.failed button.restart').count() === 2, 'each failed gauge offers a restart');
    const printed = await until('the module output', async () => {
      const text = await page2.locator('#output').textContent();
      return /hostile: printing/.test(text) ? text : null;
    });
    check(/dropped/.test(printed), 'what a module prints reaches the page, bounded');
    const figures2 = await measure(page2, 'four gauges beside a printing, a hanging and a crashing module');
    check(figures2.times.length === 60, 'the real gauges keep updating beside the bad ones');
    // A reload in progress shows on its gauge until it ends: the hanging
    // module, rebuilt, hangs again for its reply deadline, and the log says so.
    const loopIndex = settled.modules.findIndex((m) => m.file.startsWith('hostile_callback_loop'));
    fs.writeFileSync(path.join(root, hanging), fs.readFileSync(path.join(root, hanging)));
    const loadingNote = await until('the gauge loading', () => page2.evaluate((i) => {
      const div = document.querySelector(`#panel .gauge[data-module="${i}"]`);
      return div.classList.contains('loading') ? div.querySelector('.failure').textContent : null;
    }, loopIndex), 60);
    const failedLine = await until('the failed load logged', async () => {
      const line = (await page2.locator('#reloads li').allTextContents()).find((l) => l.includes('hostile_callback_loop') && l.includes('failed'));
      return line && !(await page2.evaluate((i) => document.querySelector(`#panel .gauge[data-module="${i}"]`).classList.contains('loading'), loopIndex)) ? line : null;
    }, 60);
    const loadingLine = (await page2.locator('#reloads li').allTextContents()).find((l) => /hostile_callback_loop.*loading build/.test(l));
    check(/loading…/.test(loadingNote) && !!loadingLine && /did not answer/.test(failedLine),
      `a reload shows on its gauge while it runs (${loadingNote.replace('Restart', '')}) and is logged (${loadingLine}; ${failedLine})`);
    await page2.screenshot({ path: path.join(out, 'serve-failed.png') });
    await page2.locator('#panel .gauge.failed button.restart').first().click();
    check(consoleErrors.length === 0, `still no errors in the browser console${consoleErrors.length ? ': ' + consoleErrors.join(' | ') : ''}`);
  }
} catch (error) {
  check(false, String(error && error.stack || error));
  for (const s of [server, panelServer, secondServer]) if (s) console.log(s.output.slice(-2000));
} finally {
  if (other) other.close();
  if (context) await context.close();
  for (const s of [server, panelServer, secondServer]) if (s) s.child.kill();
  fs.rmSync(path.join(root, work), { recursive: true, force: true });
  fs.rmSync(profile, { recursive: true, force: true });
}
console.log(failures ? `${failures} failed` : 'all passed');
process.exit(failures ? 1 : 0);
