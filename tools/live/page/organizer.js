// The organizer: the entries as `zefo organizer list` shows them, with the
// verdict on each; add, edit, remove; a calendar import previewed before it
// is written.
import { getJson, post, postText, act, say, complain } from './api.js';
import { noteClick } from './screen.js';

let update = (result) => result;
let calendarText = null;

const field = (id) => document.getElementById(id);

// Thousands of entries: a page of them at a time, and a search over all.
const pageSize = 50;
let entries = [];
let first = 0;

export async function load() {
  let list;
  try {
    list = await getJson('api/organizer');
  } catch (error) {
    complain(error);
    return;
  }
  entries = list.entries;
  show();
}

function matching() {
  const words = field('entry-search').value.toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return entries;
  return entries.filter((entry) => {
    const text = [entry.number, entry.start, entry.end, entry.type, entry.text, entry.place, entry.problem].join(' ').toLowerCase();
    return words.every((word) => text.includes(word));
  });
}

function show() {
  const shown = matching();
  if (first >= shown.length) first = Math.max(0, Math.floor((shown.length - 1) / pageSize) * pageSize);
  const page = shown.slice(first, first + pageSize);
  document.querySelector('#entries tbody').replaceChildren(...page.map(row));
  field('page-where').textContent = shown.length === 0 ? 'no entries'
    : (first + 1) + '–' + (first + page.length) + ' of ' + shown.length + (shown.length < entries.length ? ' (of ' + entries.length + ')' : '');
  field('page-previous').disabled = first === 0;
  field('page-next').disabled = first + pageSize >= shown.length;
}

function row(entry) {
  const tr = document.createElement('tr');
  const cells = [entry.number, entry.start ?? '-', entry.end ?? '-', entry.type ?? '-', entry.text,
    entry.place || '-', entry.alarm === null ? '-' : entry.alarm + ' min', entry.problem || 'shown as is'];
  cells.forEach((text, i) => {
    const td = document.createElement('td');
    td.textContent = text;
    if (i === 7 && entry.problem) td.className = 'problem';
    tr.append(td);
  });
  const td = document.createElement('td');
  const edit = document.createElement('button');
  edit.textContent = 'Edit';
  edit.addEventListener('click', () => fill(entry));
  const remove = document.createElement('button');
  remove.textContent = 'Remove';
  remove.addEventListener('click', () => {
    noteClick();
    act(async () => {
      const result = update(await post('api/organizer/remove', { number: entry.number }));
      await load();
      return result;
    });
  });
  td.append(edit, remove);
  tr.append(td);
  return tr;
}

function fill(entry) {
  field('entry-number').value = entry ? entry.number : '';
  field('entry-title').textContent = entry ? 'Entry ' + entry.number : 'New appointment';
  field('entry-save').textContent = entry ? 'Save' : 'Add';
  field('entry-start').value = entry?.start ?? '';
  field('entry-end').value = entry?.end ?? '';
  field('entry-text').value = entry?.text ?? '';
  field('entry-type').value = entry?.type ?? 'MEET';
  field('entry-place').value = entry?.place ?? '';
  field('entry-alarm').value = entry?.alarm ?? '';
}

export function wire(onUpdate) {
  field('entry-search').addEventListener('input', () => { first = 0; show(); });
  field('page-previous').addEventListener('click', () => { first = Math.max(0, first - pageSize); show(); });
  field('page-next').addEventListener('click', () => { first += pageSize; show(); });
  update = onUpdate;
  field('entry-cancel').addEventListener('click', () => fill(null));
  field('entry-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const fields = {
      start: field('entry-start').value.trim(),
      end: field('entry-end').value.trim(),
      text: field('entry-text').value,
      type: field('entry-type').value,
      place: field('entry-place').value,
      alarm: field('entry-alarm').value,
    };
    const number = field('entry-number').value;
    noteClick();
    act(async () => {
      const result = number === ''
        ? await post('api/organizer/add', fields)
        : await post('api/organizer/edit', { ...fields, number: Number(number) });
      update(result);
      fill(null);
      await load();
      return result;
    });
  });
  field('ics-file').addEventListener('change', () => {
    calendarText = null;
    field('ics-write').disabled = true;
    field('ics-result').textContent = '';
  });
  field('import-form').addEventListener('submit', (event) => {
    event.preventDefault();
    preview();
  });
  field('ics-write').addEventListener('click', () => importCalendar(true));
}

function importQuery(write) {
  const query = new URLSearchParams({ write: write ? '1' : '0', days: field('ics-days').value || '30' });
  if (field('ics-tz').value.trim()) query.set('tz', field('ics-tz').value.trim());
  if (field('ics-from').value.trim()) query.set('from', field('ics-from').value.trim());
  return 'api/organizer/import?' + query;
}

async function preview() {
  const file = field('ics-file').files[0];
  if (!file) return;
  calendarText = await file.text();
  await importCalendar(false);
}

async function importCalendar(write) {
  if (calendarText === null) return;
  if (write) noteClick();
  try {
    const result = await postText(importQuery(write), calendarText, 'text/calendar; charset=utf-8');
    const shown = [result.text.trim(), result.changes.trim(), result.problems.trim()].filter(Boolean);
    field('ics-result').textContent = (write ? 'Written.\n' : 'Preview (nothing written yet):\n') + shown.join('\n');
    field('ics-write').disabled = write;
    if (write) {
      calendarText = null;
      update(result);
      await load();
    }
    say(write ? 'calendar imported' : 'import preview ready');
  } catch (error) {
    complain(error);
  }
}
