// The page: one stream of state changes from the server (shared by the
// browser's tabs, events.js) drives the screen,
// the clock, the phone's controls and the log. Nothing here polls: with the
// clock paused and nothing clicked, the page waits.
import { getJson, post, act } from './api.js';
import { listen } from './events.js';
import * as screen from './screen.js';
import * as clock from './clock.js';
import * as settings from './settings.js';
import * as organizer from './organizer.js';
import * as log from './log.js';

const $ = (id) => document.getElementById(id);
let state = null;

function apply(next) {
  if (state && next.version < state.version) return;
  const newFrame = !state || next.frame !== state.frame;
  state = next;
  $('identity').textContent = state.family + ', ' + state.cpu + ' CPU';
  $('folder').textContent = state.folder;
  document.title = 'zefo live: ' + state.folder.split('/').filter(Boolean).pop() + ' (' + state.cpu + ' CPU)';
  if (newFrame) fetchLines();
  screen.announce(state.frame);
  clock.show(state);
  $('lock').checked = state.locked;
  $('guis').textContent = state.guis > 1 ? (state.guis - 1) + ' GUI over the idle screen' : '';
  $('gui-pop').disabled = state.guis <= 1;
  $('running').textContent = state.running ? 'running' : 'stopped';
  $('applet-stop').disabled = !state.running;
  $('applet-start').disabled = state.running;
  $('hint').hidden = !state.hint;
  $('hint').textContent = state.hint;
  $('faults').textContent = state.faults ? state.faults + ' fault(s)' : '';
  $('faults').className = state.faults ? 'bad' : '';
  log.announce(state.log_seq, state.faults);
}

// The screen's lines as text, fetched when the picture changed, one request
// at a time.
let linesBusy = false;
let linesStale = false;
async function fetchLines() {
  if (linesBusy) {
    linesStale = true;
    return;
  }
  linesBusy = true;
  try {
    const response = await fetch('api/lines', { cache: 'no-store' });
    if (response.ok) $('lines').textContent = await response.text();
  } catch (error) {
    // The next picture tries again.
  } finally {
    linesBusy = false;
  }
  if (linesStale) {
    linesStale = false;
    fetchLines();
  }
}

// An action's answer carries the state after it.
function update(result) {
  if (result && result.state) {
    apply(result.state);
    screen.settle(result.state);
  }
  return result;
}

function phoneAction(body) {
  screen.noteClick();
  return act(async () => update(await post('api/phone', body)));
}

function connect() {
  listen(apply, (connection) => {
    const live = connection === 'live';
    $('connection').textContent = live ? 'live' : 'disconnected: is zefo live still running?';
    $('connection').className = live ? 'good' : 'bad';
  });
  // A tab that does not hold the stream starts from the state as it is.
  getJson('api/state').then(apply, () => {});
}

function wire() {
  $('lock').addEventListener('change', () => phoneAction({ lock: $('lock').checked }));
  $('gui-push').addEventListener('click', () => phoneAction({ gui: 'push' }));
  $('gui-pop').addEventListener('click', () => phoneAction({ gui: 'pop' }));
  $('applet-stop').addEventListener('click', () => phoneAction({ applet: 'stop' }));
  $('applet-start').addEventListener('click', () => phoneAction({ applet: 'start' }));
  $('scale').addEventListener('change', () => {
    screen.setScale(Number($('scale').value));
    $('export-png').href = 'api/screen.png?scale=' + $('scale').value + '&download=1';
  });
  $('export-gif').addEventListener('submit', (event) => {
    event.preventDefault();
    act(async () => {
      const response = await fetch('api/export/gif', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ seconds: Number($('gif-seconds').value), scale: Number($('scale').value) }),
      });
      if (!response.ok) throw new Error((await response.json()).error);
      const url = URL.createObjectURL(await response.blob());
      const a = document.createElement('a');
      a.href = url;
      a.download = 'zefo-screen.gif';
      a.click();
      setTimeout(() => URL.revokeObjectURL(url), 10000);
      return { message: 'GIF of the next ' + $('gif-seconds').value + ' s written' };
    });
  });
  clock.wire(update);
  settings.wire(update);
  organizer.wire(update);
  log.wire();
}

// For the browser test and the curious: what the page measured.
window.zefoLive = { stats: screen.stats, state: () => state };

wire();
screen.setScale(Number($('scale').value));
connect();
settings.load();
organizer.load();
