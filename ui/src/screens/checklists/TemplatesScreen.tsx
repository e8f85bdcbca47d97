// The templates screen: filled in by its screen's own work.
export { TemplatesScreen } from '../Placeholders';
