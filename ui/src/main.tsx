// Entry point of the interface. It stays small so that it runs early: it makes the platform
// adapter and begins start-up's host calls (app_info, the purge, the table reads), then loads
// the application, which mounts the shell and takes those calls over while they are under way.
import { loadPlatform, type Platform } from './platform';
import { startEarly } from './store';
import './styles/index.css';

let early: Platform | null = null;
try {
  early = loadPlatform();
  startEarly(early);
} catch {
  // The application's own start-up makes the adapter again and shows what went wrong.
  early = null;
}
const load = () => early ?? loadPlatform();

void import('./app/boot').then(({ mount }) => mount(load));
