// Every Console message of a program (console.log and the like) carries the
// stack trace it was logged from, which the Console builds at once as a
// hidden table under the message. Building it, the front-end also listens to
// the Console's one shared linkifier: on every update of any link there, the
// table is rebuilt, 100 ms later, from the same rows. Nothing ever takes
// that listener away, so each message the Console has shown adds one for as
// long as the Console lives, and each new link, one per message shown and
// one per frame of its trace, calls all of them. While a program logs a
// flood of lines this grew with the square of the lines shown: a
// 100,000-line flood took minutes, held gigabytes, and the page answered
// seconds late.
//
// The rebuild changes nothing that shows: its rows hold the same link
// elements, which the linkifier updates in place, and the rows of frames on
// the ignore list are hidden by the table's style sheet as their links
// change. So the listener a message's stack trace would add is not added;
// everything else that listens to the linkifier (the Console's own filter)
// is.
(() => {
  if (window !== window.top) return;

  const withoutRowListeners = (ConsoleViewMessage, Linkifier) => {
    const message = ConsoleViewMessage.prototype;
    const linkifier = Linkifier.prototype;
    const buildMessageHelper = message.buildMessageHelper;
    if (typeof buildMessageHelper !== 'function' || typeof linkifier.addEventListener !== 'function') return;

    // The linkifier whose message is building its stack trace right now.
    let building = null;
    message.buildMessageHelper = function (...args) {
      const outer = building;
      building = this.linkifier ?? null;
      try {
        return buildMessageHelper.apply(this, args);
      } finally {
        building = outer;
      }
    };

    const addEventListener = linkifier.addEventListener;
    linkifier.addEventListener = function (eventType, listener, thisObject) {
      if (eventType === 'liveLocationUpdated' && building !== null && this === building)
        return { eventTarget: this, eventType, thisObject, listener };  // what a caller may remove: nothing
      return addEventListener.call(this, eventType, listener, thisObject);
    };
  };

  // The front-end's entry module and what it imports have run by then; the
  // Console builds its messages later.
  addEventListener('DOMContentLoaded', () => {
    const load = (path) => import(new URL(path, location.href).href);
    Promise.all([load('panels/console/console.js'), load('ui/legacy/components/utils/utils.js')])
      .then(([Console, Utils]) => withoutRowListeners(Console.ConsoleViewMessage.ConsoleViewMessage, Utils.Linkifier.Linkifier))
      .catch(() => { /* not the front-end's layout: it keeps its own */ });
  }, { once: true });
})();
