// The planner's event editor: a panel docked to the planner's bottom edge for one event, new or
// existing. It hands the edited event back; the planner stores and records it.
(function () {
  'use strict';

  const record = window.PlannerRecord;

  const PANEL = '<input type="text" class="pl-ed-title" placeholder="Event title">'
    + '<div class="pl-ed-row"><input type="date" class="pl-ed-date"><input type="time" class="pl-ed-start"><input type="time" class="pl-ed-end"></div>'
    + '<div class="pl-ed-row"><select class="pl-ed-category"></select>'
    + '<label class="pl-ed-done"><input type="checkbox" class="pl-ed-completed"> Done</label></div>'
    + '<textarea class="pl-ed-desc" placeholder="Description (optional)" rows="2"></textarea>'
    + '<div class="pl-ed-actions"></div>';

  function option(value, label) {
    const element = document.createElement('option');
    element.value = value;
    element.textContent = label;
    return element;
  }

  function button(className, label, onPress) {
    const element = document.createElement('button');
    element.type = 'button';
    element.className = className;
    element.textContent = label;
    element.addEventListener('click', onPress);
    return element;
  }

  // options: data (the planner's record), event, isNew, onSave(container, event, isNew),
  // onDelete(container, id). Opening one closes any other.
  function open(container, { data, event, isNew, onSave, onDelete }) {
    container.querySelector('.pl-event-editor')?.remove();
    const panel = document.createElement('div');
    panel.className = 'pl-event-editor';
    panel.innerHTML = PANEL;
    const field = (name) => panel.querySelector(`.pl-ed-${name}`);
    const title = field('title');
    title.maxLength = record.EVENT_LIMITS.title;
    field('desc').maxLength = record.EVENT_LIMITS.description;

    const categories = field('category');
    categories.append(option('', 'No category'), ...data.categories.map((category) => option(category.name, category.name)));
    // A category the planner no longer lists stays chosen rather than being lost on save.
    if (event.category && !data.categories.some((category) => category.name === event.category)) {
      categories.append(option(event.category, event.category));
    }

    title.value = event.title;
    field('date').value = record.parseDateKey(event.date) ? event.date : '';
    field('start').value = record.parseTime(event.startTime) ? event.startTime : '';
    field('end').value = record.parseTime(event.endTime) ? event.endTime : '';
    categories.value = event.category;
    field('completed').checked = event.completed;
    field('desc').value = event.description;

    const close = () => panel.remove();
    const save = () => {
      close();
      onSave(container, {
        ...event,
        title: title.value.trim() || 'Untitled',
        date: field('date').value,
        startTime: field('start').value,
        endTime: field('end').value,
        category: categories.value,
        completed: field('completed').checked,
        description: field('desc').value,
        source: isNew ? 'local' : event.source,
      }, isNew);
    };
    const actions = field('actions');
    if (!isNew) {
      actions.append(button('pl-ed-delete', 'Delete', () => {
        close();
        onDelete(container, event.id);
      }));
    }
    actions.append(button('pl-ed-cancel', 'Cancel', close), button('pl-ed-save', isNew ? 'Add' : 'Save', save));
    title.addEventListener('keydown', (key) => {
      if (key.key === 'Enter') {
        key.preventDefault();
        save();
      } else if (key.key === 'Escape') {
        key.preventDefault();
        close();
      }
    });
    container.appendChild(panel);
    title.focus();
    title.select();
  }

  window.PlannerEditor = { open };
})();
