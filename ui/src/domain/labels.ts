// The change log: every committed change carries one of these short past-tense labels. It is
// shown in the undo toast, the Undo and Redo tooltips and the "Undid:" / "Redid:" toasts.
// Operations that announce a change with their own, longer toast use `announce` below.

export const label = {
  trip: {
    created: (name: string) => `Created ${name}`,
    edited: (name: string) => `Edited ${name}`,
    deleted: (name: string) => `Deleted ${name}`,
    restored: (name: string) => `Restored ${name}`,
    addedPast: (name: string) => `Added past trip ${name}`,
    duplicated: (name: string, newName: string) => `Duplicated ${name} as ${newName}`,
    /** `kind` is the kind's word ("family", "work"), or null for "another kind of trip". */
    madeKind: (name: string, kind: string | null) =>
      kind === null ? `Made “${name}” another kind of trip` : `Made “${name}” a ${kind} trip`,
    setBudget: () => 'Set the trip budget',
    clearedBudget: () => 'Cleared the trip budget',
    wrapped: (name: string) => `Wrapped up ${name}`,
    reopenedWrap: (name: string) => `Opened the wrap-up of ${name} again`,
    savedNextTime: () => 'Saved the note for next time',
  },
  plan: {
    added: (title: string) => `Added ${title}`,
    /** Plans added at once from a pasted confirmation. */
    addedBookings: (count: number) => (count === 1 ? 'Added a booking' : `Added ${count} bookings`),
    edited: (title: string) => `Edited ${title}`,
    deleted: (title: string) => `Deleted ${title}`,
    moved: (title: string) => `Moved ${title}`,
    booked: (title: string) => `Marked “${title}” as booked`,
    didntHappen: (title: string) => `Marked “${title}” as didn’t happen`,
    paid: (title: string) => `Marked “${title}” as paid`,
    payment: (title: string) => `Recorded a payment for “${title}”`,
    verdict: (title: string, verdict: string) => `Marked “${title}”: ${verdict}`,
    clearedVerdict: (title: string) => `Cleared Stay again for “${title}”`,
    savedNote: (title: string) => `Saved the note on “${title}”`,
  },
  money: {
    addedExpense: () => 'Added an expense',
    editedExpense: () => 'Edited an expense',
    deletedExpense: () => 'Deleted an expense',
    addedForex: () => 'Added a forex purchase',
    editedForex: () => 'Edited a forex purchase',
    deletedForex: () => 'Deleted a forex purchase',
    changedBudget: () => 'Changed the budget',
    addedCategory: (category: string) => `Added ${category}`,
    renamedCategory: () => 'Renamed a category',
    deletedCategory: (category: string) => `Deleted ${category}`,
  },
  checklist: {
    addedFromTemplate: (template: string) => `Added “${template}”`,
    addedItem: () => 'Added a checklist item',
    editedItem: () => 'Edited a checklist item',
    ticked: (text: string) => `Ticked ${text}`,
    unticked: (text: string) => `Unticked ${text}`,
    deleted: (text: string) => `Deleted ${text}`,
    removedList: (list: string) => `Removed the list “${list}”`,
    createdTemplate: (template: string) => `Created ${template}`,
    renamedTemplate: () => 'Renamed a template',
    deletedTemplate: (template: string) => `Deleted ${template}`,
    addedTemplateItem: () => 'Added a template item',
    editedTemplateItem: () => 'Edited a template item',
    deletedTemplateItem: () => 'Deleted a template item',
    savedAsTemplate: (name: string) => `Saved “${name}” as a template`,
  },
  people: {
    added: (name: string) => `Added ${name}`,
    edited: (name: string) => `Edited ${name}`,
    removed: (name: string) => `Removed ${name}`,
    addedToTrip: (name: string) => `Added ${name} to the trip`,
    addedDocument: (person: string, document: string) => `Added ${person}’s ${document}`,
    editedDocument: (person: string, document: string) => `Edited ${person}’s ${document}`,
    removedDocument: (person: string, document: string) => `Removed ${person}’s ${document}`,
  },
  settings: {
    changed: () => 'Changed a setting',
    homeTown: (town: string) => `Set your home town to ${town}`,
    clearedHomeTown: () => 'Cleared your home town',
    homeCurrency: () => 'Changed the home currency',
    homeZone: () => 'Changed the home time zone',
    numberFormat: () => 'Changed the number format',
    timeFormat: () => 'Changed the time format',
    theme: () => 'Changed the theme',
    setSecondFolder: () => 'Set the second backup folder',
    clearedSecondFolder: () => 'Cleared the second backup folder',
    keySaved: () => 'Confirmed the encryption key is saved',
    keyNotSaved: () => 'Marked the key as not saved',
    dismissedSuggestion: () => 'Dismissed a suggestion',
    bagLimit: (bag: string) => `Set a weight limit for ${bag}`,
    clearedBagLimit: (bag: string) => `Cleared the weight limit for ${bag}`,
  },
  sync: {
    /** `device` is "PC" or "phone". */
    tookValue: (device: string) => `Took the ${device}’s value`,
  },
} as const;

/** The longer toasts of operations that announce their own change (each with an Undo action). */
export const announce = {
  deletedTrip: (name: string) => `Deleted ${name}. You can restore it from Recently deleted for 30 days.`,
  deletedPlan: (title: string) => `Deleted “${title}”.`,
  deletedExpense: () => 'Deleted the expense.',
  deletedForex: () => 'Deleted the forex purchase.',
  deletedChecklistItem: (text: string) => `Deleted “${text}”.`,
  removedList: (list: string) => `Removed the list “${list}”.`,
  deletedCategory: (name: string) => `Deleted ${name}. Expenses already in it keep it.`,
  deletedTemplate: (name: string) => `Deleted the template “${name}”. Trip checklists made from it are kept.`,
  removedPerson: (name: string) => `Removed ${name}. Past trips keep their record.`,
} as const;
