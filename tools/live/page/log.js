// The log: the latest events of the phone (draw calls, timers, messages),
// fetched only when the server says there are new ones, one request at a
// time, each line with the phone's time. Faults have a list of their own,
// every one of them, never pushed out by the events. Paused, the list stands
// still (nothing is fetched) and picks up from the newest lines on resume.
import { getJson } from './api.js';

const keep = 1000;
const $ = (id) => document.getElementById(id);
let seen = 0;
let wanted = 0;
let faultsSeen = 0;
let faultsWanted = 0;
let busy = false;
const kinds = new Set();

export function announce(seq, faults) {
  if (seq > wanted) wanted = seq;
  if (faults > faultsWanted) faultsWanted = faults;
  pump();
}

function entry(line) {
  const li = document.createElement('li');
  li.value = line.seq;
  const when = document.createElement('span');
  when.className = 'when';
  when.textContent = line.clock;
  li.append(when, line.text);
  li.dataset.what = line.what;
  if (line.what === 'fault') li.className = 'fault';
  return li;
}

function noteKind(what) {
  if (kinds.has(what)) return;
  kinds.add(what);
  const option = document.createElement('option');
  option.value = option.textContent = what;
  $('log-kind').append(option);
}

async function pump() {
  const paused = $('log-pause').checked;
  if (busy || ((paused || wanted <= seen) && faultsWanted <= faultsSeen)) return;
  busy = true;
  try {
    const answer = await getJson('api/log?after=' + (paused ? wanted : seen) + '&faults=' + faultsSeen);
    for (const line of answer.faults) $('fault-list').append(entry(line));
    faultsSeen += answer.faults.length;
    if (!paused) {
      const list = $('log');
      const atBottom = list.scrollTop + list.clientHeight >= list.scrollHeight - 4;
      const first = answer.lines.length ? answer.lines[0].seq : 0;
      if (first > seen + 1 && seen > 0) {
        const gap = document.createElement('li');
        gap.className = 'gap';
        gap.textContent = '… ' + (first - seen - 1) + ' older lines not shown';
        list.append(gap);
      }
      for (const line of answer.lines) {
        noteKind(line.what);
        list.append(entry(line));
        seen = Math.max(seen, line.seq);
      }
      if (answer.lines.length === 0) seen = wanted;
      while (list.children.length > keep) list.firstChild.remove();
      filter();
      if (atBottom) list.scrollTop = list.scrollHeight;
    }
  } catch (error) {
    // The next announcement tries again.
  } finally {
    busy = false;
  }
  pump();
}

function filter() {
  const text = $('log-filter').value.toLowerCase();
  const kind = $('log-kind').value;
  for (const li of $('log').children)
    li.hidden = (kind !== '' && li.dataset.what !== kind) || (text !== '' && !li.textContent.toLowerCase().includes(text));
}

export function wire() {
  $('log-filter').addEventListener('input', filter);
  $('log-kind').addEventListener('change', filter);
  $('log-pause').addEventListener('change', () => {
    const paused = $('log-pause').checked;
    $('log-paused').textContent = paused ? 'paused: new lines are not fetched' : '';
    if (!paused) seen = Math.max(seen, wanted > 500 ? wanted - 500 : 0);
    pump();
  });
  $('log-clear').addEventListener('click', () => $('log').replaceChildren());
}
