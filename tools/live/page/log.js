// The log: the latest events of the phone (draw calls, timers, messages,
// faults), fetched only when the server says there are new ones, one request
// at a time.
import { getJson } from './api.js';

const keep = 1000;
let seen = 0;
let wanted = 0;
let busy = false;

export function announce(seq) {
  if (seq > wanted) wanted = seq;
  pump();
}

async function pump() {
  if (busy || wanted <= seen) return;
  busy = true;
  try {
    const answer = await getJson('api/log?after=' + seen);
    const list = document.getElementById('log');
    const atBottom = list.scrollTop + list.clientHeight >= list.scrollHeight - 4;
    for (const line of answer.lines) {
      const li = document.createElement('li');
      li.value = line.seq;
      li.textContent = line.what === 'fault' ? 'FAULT ' + line.text : line.text;
      li.dataset.what = line.what;
      if (line.what === 'fault') li.className = 'fault';
      list.append(li);
      seen = Math.max(seen, line.seq);
    }
    if (answer.lines.length === 0) seen = wanted;
    while (list.children.length > keep) list.firstChild.remove();
    filter();
    if (atBottom) list.scrollTop = list.scrollHeight;
  } catch (error) {
    // The next announcement tries again.
  } finally {
    busy = false;
  }
  pump();
}

function filter() {
  const text = document.getElementById('log-filter').value.toLowerCase();
  const faultsOnly = document.getElementById('log-faults').checked;
  for (const li of document.getElementById('log').children)
    li.hidden = (faultsOnly && li.dataset.what !== 'fault') || (text !== '' && !li.textContent.toLowerCase().includes(text));
}

export function wire() {
  document.getElementById('log-filter').addEventListener('input', filter);
  document.getElementById('log-faults').addEventListener('change', filter);
  document.getElementById('log-clear').addEventListener('click', () => document.getElementById('log').replaceChildren());
}
