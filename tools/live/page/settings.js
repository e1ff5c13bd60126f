// The settings form, built from the items the settings file describes:
// each item's type gives its control, its range and choices the limits, and
// the file's menus the groups. A change goes through the settings editor and
// the settings-changed message, as an editor on the phone would send it.
import { getJson, post, act, complain } from './api.js';
import { noteClick } from './screen.js';

let update = (result) => result;

export function wire(onUpdate) {
  update = onUpdate;
  document.getElementById('settings-reset').addEventListener('click', () => {
    noteClick();
    act(async () => {
      const result = update(await post('api/settings/reset'));
      await load();
      return result;
    });
  });
}

function hex(n) {
  return Number(n).toString(16).padStart(2, '0');
}

// A refused value goes back to the stored one; the reason stays in the
// message line.
function change(name, value) {
  noteClick();
  return act(async () => {
    try {
      return update(await post('api/settings', { name, value }));
    } finally {
      await load();
    }
  });
}

function control(item) {
  const id = 'setting-' + item.name.replace(/[^A-Za-z0-9_]/g, '_');
  const wrap = document.createElement('div');
  wrap.className = 'setting';
  const label = document.createElement('label');
  label.textContent = item.item;
  label.htmlFor = id;
  label.title = item.name;
  wrap.append(label);
  let input;
  switch (item.type) {
    case 'checkbox':
      input = document.createElement('input');
      input.type = 'checkbox';
      input.checked = item.value === 'on';
      input.addEventListener('change', () => change(item.name, input.checked ? 'on' : 'off'));
      break;
    case 'number':
      input = document.createElement('input');
      input.type = 'number';
      input.min = item.min;
      input.max = item.max;
      input.value = item.value;
      input.title = item.min + '..' + item.max;
      input.addEventListener('change', () => change(item.name, input.value));
      break;
    case 'choice':
      input = document.createElement('select');
      item.choices.forEach((text, index) => {
        const option = document.createElement('option');
        option.value = String(index);
        option.textContent = text;
        option.selected = text === item.value;
        input.append(option);
      });
      input.addEventListener('change', () => change(item.name, input.value));
      break;
    case 'position': {
      input = document.createElement('span');
      input.className = 'pair';
      const [x, y] = item.value.split(',');
      const xs = document.createElement('input');
      const ys = document.createElement('input');
      xs.type = ys.type = 'number';
      xs.value = x;
      ys.value = y;
      xs.id = id;
      xs.setAttribute('aria-label', item.item + ' x');
      ys.setAttribute('aria-label', item.item + ' y');
      const send = () => change(item.name, xs.value + ',' + ys.value);
      xs.addEventListener('change', send);
      ys.addEventListener('change', send);
      input.append(xs, ys);
      break;
    }
    case 'colour': {
      input = document.createElement('span');
      input.className = 'pair';
      const [r, g, b, a] = item.value.split(',').map(Number);
      const picker = document.createElement('input');
      picker.type = 'color';
      picker.id = id;
      picker.value = '#' + hex(r) + hex(g) + hex(b);
      const alpha = document.createElement('input');
      alpha.type = 'number';
      alpha.min = 0;
      alpha.max = 100;
      alpha.value = a;
      alpha.title = 'opacity in percent';
      alpha.setAttribute('aria-label', item.item + ' opacity');
      const send = () => {
        const v = picker.value;
        const rgb = [1, 3, 5].map((i) => parseInt(v.slice(i, i + 2), 16));
        change(item.name, rgb.join(',') + ',' + alpha.value);
      };
      picker.addEventListener('change', send);
      alpha.addEventListener('change', send);
      input.append(picker, alpha);
      break;
    }
    default:
      input = document.createElement('span');
      input.textContent = item.value;
  }
  if (!input.id) input.id = id;
  input.dataset.name = item.name;
  wrap.append(input);
  return wrap;
}

export async function load() {
  let settings;
  try {
    settings = await getJson('api/settings');
  } catch (error) {
    complain(error);
    return;
  }
  document.getElementById('settings-file').textContent =
    settings.file + (settings.written ? '' : ' (not written yet: defaults)') +
    (settings.problems.length ? ' — ' + settings.problems.join('; ') : '');
  const form = document.getElementById('settings-form');
  const groups = new Map();
  const root = document.createDocumentFragment();
  for (const item of settings.items) {
    const path = item.menu.join(' › ');
    let parent = root;
    if (path) {
      if (!groups.has(path)) {
        const fieldset = document.createElement('fieldset');
        const legend = document.createElement('legend');
        legend.textContent = path;
        fieldset.append(legend);
        groups.set(path, fieldset);
        root.append(fieldset);
      }
      parent = groups.get(path);
    }
    parent.append(control(item));
  }
  form.replaceChildren(root);
}
