// Your travels: filled in by its screen's own work.
export { StatsScreen as TravelsScreen } from '../Placeholders';
