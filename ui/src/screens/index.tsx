// The screen of each route, and each route's title.
import type { Route } from '../app/router';
import { db } from '../store';
import { TemplatesScreen } from './checklists/TemplatesScreen';
import { SettingsScreen } from './settings/SettingsScreen';
import { TravelsScreen } from './travels/TravelsScreen';
import { TripList } from './TripList';
import { TripScreen } from './TripScreen';

export function RouteScreen({ route }: { route: Route }) {
  switch (route.name) {
    case 'trips':
      return <TripList />;
    case 'trip':
      return <TripScreen r={route} />;
    case 'stats':
      return <TravelsScreen />;
    case 'templates':
      return <TemplatesScreen />;
    case 'settings':
      return <SettingsScreen />;
  }
}

/** The title of a route: the trip's name inside a trip, else the screen's name. */
export function routeTitle(route: Route): string {
  switch (route.name) {
    case 'trips':
      return 'Trips';
    case 'trip': {
      const trip = db.get('trip', route.tripId);
      return trip && trip.deleted_at === null ? trip.name : 'Trekmoor';
    }
    case 'stats':
      return 'Your travels';
    case 'templates':
      return 'Templates';
    case 'settings':
      return 'Settings';
  }
}
