// The settings screen: filled in by its screen's own work.
export { SettingsScreen } from '../Placeholders';
