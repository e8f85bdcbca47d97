// What the people screens read from the record store for one trip: its travellers, the document
// checks and whether it goes abroad. Each reader subscribes to the tables it touches, so a
// computed signal built on it recomputes only when those change.
import { today } from '../../app/clock';
import { documentChecks, goesAbroad, homeCountry, tripCountries, tripTravellers, type DocumentFinding, type Traveller } from '../../domain/people';
import type { Id, TripRow } from '../../domain/records';
import { db } from '../../store';

/** The setting naming the home town, or null. */
export function homeCity(): Id | null {
  return db.setting('home_city', '') || null;
}

/** The trip's travellers (removed people included, marked). */
export function travellersOf(trip: Pick<TripRow, 'id'>): Traveller[] {
  return tripTravellers(trip, db.live('trip_traveller'), db.all('person'));
}

/** The document checks of a trip as of today. */
export function findingsOf(trip: Pick<TripRow, 'id' | 'start_date' | 'end_date'>): DocumentFinding[] {
  return documentChecks({
    trip,
    plans: db.live('item').filter((p) => p.trip_id === trip.id),
    cities: db.all('city'),
    links: db.live('trip_traveller'),
    people: db.all('person'),
    documents: db.live('document'),
    homeCity: homeCity(),
    today: today.value,
  });
}

/** True when the trip's towns include one outside the home country. */
export function abroadOf(trip: Pick<TripRow, 'id'>): boolean {
  const cities = db.all('city');
  const countries = tripCountries(db.live('item').filter((p) => p.trip_id === trip.id), cities);
  return goesAbroad(countries, homeCountry(homeCity(), cities));
}
