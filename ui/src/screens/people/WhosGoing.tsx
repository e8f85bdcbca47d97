// "Who’s going" on a trip's Before you go tab: the travellers with their type, age and cost
// share on the trip, each with what the document checks found for them, adding someone to the
// trip, and their documents at hand to fix what was found.
import { useComputed } from '@preact/signals';
import { memo } from 'preact/compat';
import { useState } from 'preact/hooks';
import { Button } from '../../components/Button';
import { Icon } from '../../components/icons';
import { PEOPLE_TEXT, travellerDocumentSummary, travellerLine } from '../../domain/people';
import type { TripRow } from '../../domain/records';
import { db } from '../../store';
import { AddTravellerDialog } from './AddTravellerDialog';
import { DocumentList, PeopleDialogs, type PeopleDialog } from './PeopleSection';
import { findingsOf, travellersOf } from './tripPeople';
import './people.css';

// Drawn again only when the trip or what it reads changes, not with every tick of a checklist.
export const WhosGoing = memo(function WhosGoing({ trip }: { trip: TripRow }) {
  // Read through the store so that edits of the trip's dates count too.
  const travellers = useComputed(() => travellersOf({ id: trip.id }));
  const findings = useComputed(() => {
    const current = db.get('trip', trip.id);
    return current ? findingsOf(current) : [];
  });
  const documents = db.live('document');
  const [adding, setAdding] = useState(false);
  const [open, setOpen] = useState<PeopleDialog | null>(null);
  return (
    <section class="whos-going stack" aria-labelledby={`whos-going-${trip.id}`}>
      <div class="people-head">
        <h2 class="section-title" id={`whos-going-${trip.id}`}>
          {PEOPLE_TEXT.tripSection}
        </h2>
        <Button size="small" icon="plus" onClick={() => setAdding(true)}>
          {PEOPLE_TEXT.addToTrip}
        </Button>
      </div>
      {travellers.value.length === 0 ? (
        <p class="list-empty">{PEOPLE_TEXT.nobodyOnTrip}</p>
      ) : (
        <ul class="list traveller-list" aria-label={PEOPLE_TEXT.tripSection}>
          {travellers.value.map(({ person, link, removed }) => {
            const summary = travellerDocumentSummary(findings.value, person.id);
            const tips = findings.value.filter((f) => f.person.id === person.id && f.level === 'tip');
            return (
              <li key={person.id} class="list-row traveller">
                <div class="list-main">
                  <p class="traveller-name">
                    {person.name} {removed && <span class="badge">Removed</span>}
                  </p>
                  <p class="muted small">{travellerLine(person, link.weight, trip)}</p>
                  {!removed && (
                    <div class={`doc-summary doc-${summary.level}`}>
                      {summary.level === 'problem' ? (
                        <ul class="finding-list" aria-label={`Document problems for ${person.name}`}>
                          {summary.lines.map((line) => (
                            <li key={line} class="finding">
                              <Icon name="alert" size={16} label="Problem:" /> {line}
                            </li>
                          ))}
                        </ul>
                      ) : summary.level === 'tip' ? (
                        <details class="finding-tips">
                          <summary>{summary.lines[0]}</summary>
                          <ul class="finding-list">
                            {tips.map((f) => (
                              <li key={f.key}>{f.text}</li>
                            ))}
                          </ul>
                        </details>
                      ) : (
                        <p class="finding-fine">
                          <Icon name="check" size={16} /> {summary.lines[0]}
                        </p>
                      )}
                      {summary.level === 'problem' && tips.length > 0 && (
                        <details class="finding-tips">
                          <summary>{tips.length === 1 ? PEOPLE_TEXT.oneSuggestion : PEOPLE_TEXT.suggestions}</summary>
                          <ul class="finding-list">
                            {tips.map((f) => (
                              <li key={f.key}>{f.text}</li>
                            ))}
                          </ul>
                        </details>
                      )}
                    </div>
                  )}
                  {!removed && (
                    <details class="traveller-docs">
                      <summary>{person.name}’s documents</summary>
                      <DocumentList person={person} documents={documents} onOpen={setOpen} />
                      <Button size="small" icon="plus" onClick={() => setOpen({ kind: 'document', person, document: null })} aria-label={`Add a document for ${person.name}`}>
                        Add a document
                      </Button>
                    </details>
                  )}
                </div>
              </li>
            );
          })}
        </ul>
      )}
      {adding && <AddTravellerDialog trip={trip} onClose={() => setAdding(false)} />}
      <PeopleDialogs open={open} onClose={() => setOpen(null)} />
    </section>
  );
});
