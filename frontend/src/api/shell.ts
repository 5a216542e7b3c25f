// The page's events and its own window, as the rest of the page reaches them.
export {
  appWindow,
  DRAG_REGION_ATTR,
  emit,
  installDragRegion,
  listen,
  tooltipDropper,
  type AppWindow,
  type BridgeEvent,
  type EventHandler,
  type Transport,
  type Unsubscribe,
} from '../bridge/bridge';
