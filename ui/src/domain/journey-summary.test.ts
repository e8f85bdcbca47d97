import { describe, expect, it } from 'vitest';
import { roadKm } from './geo';
import { journeySummary, legStates, type JourneySummary } from './journey-summary';
import type { ItemRow } from './records';
import { ALLEPPEY, DELHI, ERNAKULAM, KOCHI, KUMILY, THEKKADY, TOWNS, act, flight, ride, stay } from './testing/journeyFixtures';

/** Stops as "Town×nights" (home stops marked), legs as "mode state date km". */
function shape(s: JourneySummary): { stops: string[]; legs: string[] } {
  const name = (id: string | null) => TOWNS.find((t) => t.id === id)?.name ?? '?';
  return {
    stops: s.stops.map((x) => `${name(x.town)}×${x.nights}${x.home ? ' home' : ''}`),
    legs: s.legs.map((l) => [l.mode, l.state ?? '-', l.date ?? '-', l.km ?? '-'].join(' ')),
  };
}

const booked = { booking_status: 'booked' } as const;
const toBook = { booking_status: 'to_book' } as const;
const KOCHI_DELHI = roadKm(KOCHI, DELHI)!;

describe('journey summary', () => {
  const cases: [string, ItemRow[], string | null, { stops: string[]; legs: string[] }][] = [
    [
      'a round trip by air with a two-night stay',
      [
        flight('f1', 'Out', 'kochi', 'delhi', '2026-01-05T08:00', '2026-01-05T11:00', booked),
        stay('s1', 'Hotel', 'delhi', '2026-01-05T14:00', '2026-01-07T11:00'),
        flight('f2', 'Back', 'delhi', 'kochi', '2026-01-07T15:00', '2026-01-07T18:00', toBook),
      ],
      null,
      {
        stops: ['Kochi×0', 'Delhi×2', 'Kochi×0'],
        legs: [`Flight booked 2026-01-05 ${KOCHI_DELHI}`, `Flight to_book 2026-01-07 ${KOCHI_DELHI}`],
      },
    ],
    [
      'two stays in different towns with nothing between them',
      [
        stay('s1', 'Kochi inn', 'kochi', '2026-01-05T14:00', '2026-01-06T11:00'),
        stay('s2', 'Spice lodge', 'thekkady', '2026-01-06T14:00', '2026-01-08T11:00'),
      ],
      null,
      { stops: ['Kochi×1', 'Thekkady×2'], legs: ['Not planned - - 140'] },
    ],
    [
      'a home town adds a first and last stop',
      [stay('s1', 'Houseboat', 'alleppey', '2026-01-05T14:00', '2026-01-07T11:00')],
      'kochi',
      { stops: ['Kochi×0 home', 'Alleppey×2', 'Kochi×0 home'], legs: ['Not planned - - 65', 'Not planned - - 65'] },
    ],
    [
      'a journey that starts and ends at home adds nothing',
      [
        ride('r1', 'Drive', 'Car', 'kochi', 'alleppey', '2026-01-05T09:00', '2026-01-05T11:00', booked),
        ride('r2', 'Drive back', 'Car', 'alleppey', 'kochi', '2026-01-06T09:00', '2026-01-06T11:00', booked),
      ],
      'kochi',
      { stops: ['Kochi×0', 'Alleppey×0', 'Kochi×0'], legs: ['Car booked 2026-01-05 65', 'Car booked 2026-01-06 65'] },
    ],
    [
      'a check-in before the landing counts at the arrival',
      [
        flight('f1', 'Out', 'kochi', 'delhi', '2026-01-05T15:00', '2026-01-05T18:00', booked),
        stay('s1', 'Hotel', 'delhi', '2026-01-05T14:00', '2026-01-06T11:00'),
      ],
      null,
      { stops: ['Kochi×0', 'Delhi×1'], legs: [`Flight booked 2026-01-05 ${KOCHI_DELHI}`] },
    ],
    [
      'stays in one place under two names are one stop with their nights added',
      [
        stay('s1', 'Fort', 'kochi', '2026-01-05T14:00', '2026-01-06T11:00'),
        stay('s2', 'Marine drive', 'ernakulam', '2026-01-06T14:00', '2026-01-08T11:00'),
      ],
      null,
      { stops: ['Kochi×3'], legs: [] },
    ],
    [
      'a transfer shows its subtype, Car when none; local rides and skipped journeys do not move',
      [
        ride('r1', 'Train', 'Train', 'kochi', 'thekkady', '2026-01-05T09:00', '2026-01-05T13:00', toBook),
        ride('r2', 'Town taxi', 'Taxi', 'thekkady', null, '2026-01-05T14:00', '2026-01-05T14:30'),
        ride('r3', 'Jeep', '', 'thekkady', 'kumily', '2026-01-06T09:00', '2026-01-06T09:30', booked),
        flight('f1', 'Skipped', 'kumily', 'delhi', '2026-01-07T09:00', '2026-01-07T12:00', { status: 'skipped' }),
        act('a1', 'Fort walk', 'delhi', '2026-01-07T15:00', '2026-01-07T16:00'),
      ],
      null,
      { stops: ['Kochi×0', 'Thekkady×0', 'Kumily×0'], legs: ['Train to_book 2026-01-05 140', 'Car booked 2026-01-06 -'] },
    ],
    ['no plans, no stops even with a home town', [], 'kochi', { stops: [], legs: [] }],
  ];
  it.each(cases)('%s', (_name, plans, home, expected) => {
    expect(shape(journeySummary(plans, TOWNS, home))).toEqual(expected);
  });

  it('counts legs booked, still to book and not planned', () => {
    const s = journeySummary(
      [
        ride('r1', 'Drive', 'Car', 'kochi', 'alleppey', '2026-01-05T09:00', '2026-01-05T11:00', booked),
        ride('r2', 'Walk', 'Walk', 'alleppey', 'kochi', '2026-01-06T09:00', '2026-01-06T11:00'),
        stay('s1', 'Lodge', 'thekkady', '2026-01-06T14:00', '2026-01-07T11:00'),
        ride('r3', 'Bus', 'Bus', 'thekkady', 'kochi', '2026-01-07T12:00', '2026-01-07T16:00', toBook),
      ],
      TOWNS,
      null,
    );
    // A walk needs no booking: it counts as done.
    expect(legStates(s)).toEqual({ booked: 2, toBook: 1, missing: 1 });
  });

  it('keeps a hand-added town without coordinates, with no distance', () => {
    const s = journeySummary([stay('s1', 'Homestay', 'kumily', '2026-01-05T14:00', '2026-01-06T11:00')], TOWNS, 'alleppey');
    expect(shape(s).legs).toEqual(['Not planned - - -', 'Not planned - - -']);
    expect(ALLEPPEY.lat).not.toBeNull();
    expect(KUMILY.lat).toBeNull();
    expect(THEKKADY.id).toBe('thekkady');
  });
});
