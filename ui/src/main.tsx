// Entry point of the interface: mounts the application, which loads the platform adapter,
// connects the record store and shows the shell.
import { render } from 'preact';
import { App } from './app/App';
import { startReminders } from './app/reminders';
import { onReady } from './app/startup';
import { fillMissingCoordinates } from './domain/townStore';
import { loadTownList } from './domain/townData';
import { loadPlatform } from './platform';
import { db } from './store';
import './styles/index.css';

// Once the data is ready, towns saved without coordinates get them from the town list, in the
// background; failures there are ignored.
onReady(() => {
  loadTownList()
    .then((list) => fillMissingCoordinates(db, list))
    .catch(() => {});
});

// On the phone kind: the reminder controller.
onReady(startReminders);

const mount = document.getElementById('app');
if (mount) render(<App load={loadPlatform} />, mount);
